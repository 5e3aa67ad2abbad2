// Exported entry points of kinematic-wave channel routing and the kinematic-wave runoff transform.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "abi/abi.hpp"
#include "kwave/kwave.hpp"

using quorvale::caller_array;
using quorvale::abi::input_text;
using quorvale::abi::logical;

namespace {

// Second dimension M of the 5 x M profile arrays: the largest nInit of the elements in use.
int32_t profile_columns(const int32_t* element_count, const int32_t* initial_counts) noexcept {
  // The clamp keeps the loop inside the KWAVE_ELEMENTS entries of initial_counts, since this runs
  // before the routine sees element_count. A count of -1 gives 0 and skips the loop; a count above
  // the limit is cut to the limit.
  const int32_t elements = std::clamp(*element_count, 0, quorvale::KWAVE_ELEMENTS);
  // Starting from 0 means negative counts cannot make the result negative: counts of 3, 7 and 4
  // give 7, while -2 and -1 give 0.
  int32_t columns = 0;
  for (int32_t e = 0; e < elements; ++e) columns = std::max(columns, initial_counts[e]);
  return columns;
}

}  // namespace

extern "C" QUORVALE_API void QUORVALE_CALL ROUTEKINEMATICWAVE(
    const int32_t* interval_minutes, const double* reach_length, const double* slope,
    const double* mannings_n, const char* shape_code, int32_t shape_code_length, const double* width,
    const double* side_slope, const int32_t* minimum_steps, const int32_t* initial_count,
    const int32_t* profile_grid, const double* initial_profile, double* end_profile,
    const int32_t* ordinate_count, const double* inflow, const double* lateral_inflow, double* outflow,
    double* smallest_step_seconds, double* distance_step, double* peak_outflow, double* time_of_peak_minutes,
    double* largest_celerity, double* initial_storage, double* final_storage, double* inflow_volume,
    double* outflow_volume, int32_t* status_code, char* message, int32_t message_length) {
  // initial_count sizes both profiles and ordinate_count sizes inflow, lateral_inflow and outflow;
  // both are also passed as plain values. profile_grid goes through logical(), which tests only
  // the lowest bit, so 1 and -1 are true but 2 is false.
  QV_ENTRY(quorvale::ROUTEKINEMATICWAVE(
      *interval_minutes, *reach_length, *slope, *mannings_n, input_text(shape_code, shape_code_length),
      *width, *side_slope, *minimum_steps, *initial_count, logical(profile_grid),
      caller_array(initial_profile, *initial_count), caller_array(end_profile, *initial_count),
      *ordinate_count, caller_array(inflow, *ordinate_count), caller_array(lateral_inflow, *ordinate_count),
      caller_array(outflow, *ordinate_count), *smallest_step_seconds, *distance_step, *peak_outflow,
      *time_of_peak_minutes, *largest_celerity, *initial_storage, *final_storage, *inflow_volume,
      *outflow_volume, *status_code, quorvale::Text(message, message_length)));
}
QV_DECORATED_ALIAS(ROUTEKINEMATICWAVE)

extern "C" QUORVALE_API void QUORVALE_CALL KWAVERUNOFFTRANSFORM(
    const int32_t* interval_minutes, const double* subbasin_area, const int32_t* element_count,
    double* element_table, const char* shape_codes, int32_t /*shape_codes_length: not read*/,
    const int32_t* muskingum_cunge, const double* stations, const double* elevations,
    const double* section_mannings_n, const int32_t* excess_count, const double* excess_plane_1,
    const double* excess_plane_2, double* combined_excess, const int32_t* upstream_switch,
    const double* upstream_area, double* total_area, const int32_t* initial_counts,
    const int32_t* profile_grid, const double* initial_profiles, double* end_profiles,
    const int32_t* ordinate_count, const double* upstream_hydrograph, double* outflow, double* summary,
    double* volumes, int32_t* status_code, char* message, int32_t message_length) {
  // Runs ahead of QV_ENTRY and so outside its static_assert. element_count and the counts in use
  // must already be readable here.
  const int32_t columns = profile_columns(element_count, initial_counts);
  // The division tests for overflow before the multiplication is done. With five elements, 7
  // columns give 35 values, while a count above 429496729 would not fit in an int32 and gives size
  // 0, as does a column count of 0.
  const int32_t profile_size =
      columns > 0 && columns <= INT32_MAX / quorvale::KWAVE_ELEMENTS ? columns * quorvale::KWAVE_ELEMENTS : 0;
  const int32_t table_size = static_cast<int32_t>(quorvale::KWAVE_TABLE_SIZE);
  // The table, shape codes, initial_counts, summary and volumes get fixed sizes, so the caller
  // must supply them in full even when fewer elements are in use. element_count itself is passed
  // on unclamped, leaving the routine to see the caller's own value.
  QV_ENTRY(quorvale::KWAVERUNOFFTRANSFORM(
      *interval_minutes, *subbasin_area, *element_count, caller_array(element_table, table_size),
      input_text(shape_codes, static_cast<int32_t>(quorvale::KWAVE_SHAPE_CODES_LENGTH)),
      logical(muskingum_cunge), caller_array(stations, 8), caller_array(elevations, 8),
      caller_array(section_mannings_n, 3), *excess_count, caller_array(excess_plane_1, *excess_count),
      caller_array(excess_plane_2, *excess_count), caller_array(combined_excess, *excess_count),
      logical(upstream_switch), *upstream_area, *total_area,
      caller_array(initial_counts, quorvale::KWAVE_ELEMENTS), logical(profile_grid),
      caller_array(initial_profiles, profile_size), caller_array(end_profiles, profile_size), *ordinate_count,
      caller_array(upstream_hydrograph, *ordinate_count), caller_array(outflow, *ordinate_count),
      caller_array(summary, 4), caller_array(volumes, 5), *status_code,
      quorvale::Text(message, message_length)));
}
// The unread shape_codes_length still counts as a word: 29 words give the suffix @116, and
// dropping the parameter would change the exported name.
QV_DECORATED_ALIAS(KWAVERUNOFFTRANSFORM)
