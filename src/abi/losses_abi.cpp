// Exported entry points of the loss, baseflow and hydrograph-depth routines.
#include "abi/abi.hpp"
#include "losses/losses.hpp"

using quorvale::caller_array;
using quorvale::Text;

extern "C" QUORVALE_API void QUORVALE_CALL IMPERVIOUSAREAEXCESS(const double* impervious_ratio,
                                                                const int32_t* interval_count,
                                                                const double* precipitation, double* excess,
                                                                int32_t* status_code, char* message,
                                                                int32_t message_length) {
  // interval_count is not passed by itself; the routine learns it only from the lengths of the two
  // arrays. Both get the same count, so excess needs as much room as precipitation has values.
  QV_ENTRY(quorvale::IMPERVIOUSAREAEXCESS(*impervious_ratio, caller_array(precipitation, *interval_count),
                                          caller_array(excess, *interval_count), *status_code,
                                          Text(message, message_length)));
}
// Seven argument words give _IMPERVIOUSAREAEXCESS@28. The text length counts as a word of its own
// beside the message pointer.
QV_DECORATED_ALIAS(IMPERVIOUSAREAEXCESS)

extern "C" QUORVALE_API void QUORVALE_CALL LOSSINITIALCONSTANT(
    const int32_t* interval_minutes, const double* initial_loss, double* remaining_initial_loss,
    const double* constant_loss_rate, const double* impervious_ratio, const int32_t* interval_count,
    const double* precipitation, double* excess, int32_t* status_code, char* message,
    int32_t message_length) {
  // initial_loss is read through a const pointer, and remaining_initial_loss is a separate result,
  // so the caller's starting value is not overwritten unless it passes the same address for both.
  QV_ENTRY(quorvale::LOSSINITIALCONSTANT(
      *interval_minutes, *initial_loss, *remaining_initial_loss, *constant_loss_rate, *impervious_ratio,
      caller_array(precipitation, *interval_count), caller_array(excess, *interval_count), *status_code,
      Text(message, message_length)));
}
QV_DECORATED_ALIAS(LOSSINITIALCONSTANT)

extern "C" QUORVALE_API void QUORVALE_CALL
LOSSSCSCURVENUMBER(const double* curve_number, const double* initial_abstraction,
                   const double* cumulative_precipitation_in, double* cumulative_precipitation_out,
                   const double* impervious_ratio, const int32_t* interval_count, const double* precipitation,
                   double* excess, int32_t* status_code, char* message, int32_t message_length) {
  // The running precipitation total enters through one pointer and leaves through another. Nothing
  // is stored in this layer between calls, so keeping the total from one call to the next is up to
  // the caller.
  QV_ENTRY(quorvale::LOSSSCSCURVENUMBER(
      *curve_number, *initial_abstraction, *cumulative_precipitation_in, *cumulative_precipitation_out,
      *impervious_ratio, caller_array(precipitation, *interval_count), caller_array(excess, *interval_count),
      *status_code, Text(message, message_length)));
}
QV_DECORATED_ALIAS(LOSSSCSCURVENUMBER)

extern "C" QUORVALE_API void QUORVALE_CALL LOSSGREENAMPT(
    const int32_t* interval_minutes, const double* initial_loss, double* remaining_initial_loss,
    const double* moisture_deficit, const double* wetting_front_suction, const double* hydraulic_conductivity,
    const double* cumulative_infiltration_in, double* cumulative_infiltration_out,
    const double* impervious_ratio, const int32_t* interval_count, const double* precipitation,
    double* excess, int32_t* status_code, char* message, int32_t message_length) {
  // Five of the inputs in a row are plain doubles, apart from the remaining_initial_loss result
  // among them, so a swapped pair such as moisture_deficit and wetting_front_suction would compile
  // without complaint. Cumulative infiltration has separate in and out pointers, like the
  // precipitation total in LOSSSCSCURVENUMBER.
  QV_ENTRY(quorvale::LOSSGREENAMPT(
      *interval_minutes, *initial_loss, *remaining_initial_loss, *moisture_deficit, *wetting_front_suction,
      *hydraulic_conductivity, *cumulative_infiltration_in, *cumulative_infiltration_out, *impervious_ratio,
      caller_array(precipitation, *interval_count), caller_array(excess, *interval_count), *status_code,
      Text(message, message_length)));
}
// Fifteen argument words, the longest list among the loss routines, give the suffix @60.
QV_DECORATED_ALIAS(LOSSGREENAMPT)

extern "C" QUORVALE_API void QUORVALE_CALL
BASEFLOWRECESSION(const int32_t* interval_minutes, const double* recession_constant,
                  const double* baseflow_at_start, double* baseflow_at_end, const double* threshold_ratio,
                  double* running_peak, const double* threshold_flow, const int32_t* ordinate_count,
                  const double* direct_runoff, double* baseflow, double* total_flow) {
  // This routine has no status code or message, so the entry point offers no channel for reporting
  // bad input. running_peak is the one non-const pointer without an array length or a paired
  // input, and its target must be valid before the call. ordinate_count sizes direct_runoff,
  // baseflow and total_flow alike.
  QV_ENTRY(quorvale::BASEFLOWRECESSION(
      *interval_minutes, *recession_constant, *baseflow_at_start, *baseflow_at_end, *threshold_ratio,
      *running_peak, *threshold_flow, caller_array(direct_runoff, *ordinate_count),
      caller_array(baseflow, *ordinate_count), caller_array(total_flow, *ordinate_count)));
}
// Eleven words give @44, the same suffix as LOSSINITIALCONSTANT; the suffix reflects only the
// argument count, not the argument types.
QV_DECORATED_ALIAS(BASEFLOWRECESSION)

extern "C" QUORVALE_API void QUORVALE_CALL HYDROGRAPHDEPTH(const int32_t* interval_minutes,
                                                           const double* basin_area,
                                                           const int32_t* ordinate_count, const double* flows,
                                                           double* depth, double* peak_flow,
                                                           int32_t* time_of_peak, int32_t* status_code,
                                                           char* message, int32_t message_length) {
  // time_of_peak is an int32 result, unlike the double time_of_peak_minutes of ROUTEKINEMATICWAVE,
  // so a caller must not share one variable type between them. The number of flows is known to the
  // routine only through the array's length.
  QV_ENTRY(quorvale::HYDROGRAPHDEPTH(*interval_minutes, *basin_area, caller_array(flows, *ordinate_count),
                                     *depth, *peak_flow, *time_of_peak, *status_code,
                                     Text(message, message_length)));
}
QV_DECORATED_ALIAS(HYDROGRAPHDEPTH)
