// Exported entry points of the table look-ups, time-series regularisation and Akima interpolation.
#include <string_view>

#include "abi/abi.hpp"
#include "tables/tables.hpp"

using quorvale::caller_array;
using quorvale::Text;
using quorvale::abi::input_text;

// Exposes table interpolation, time-series resampling and Akima interpolation under C linkage.
// Wrappers turn by-address scalars and pointer-count pairs into the arguments of the quorvale
// function with the same name, and the results land in memory the caller owns. The table routines
// and the time-series routines each stand alone, but the Akima pair is used in sequence:
// AKIMACOEFFICIENTS fills the slopes that AKIMAINTERPOLATE takes as input, with the same points
// and point_count in both calls.
extern "C" QUORVALE_API void QUORVALE_CALL INTERPOLATELINEAR(
    const int32_t* table_count, const double* table_x, const double* table_y, const int32_t* value_count,
    const double* x_values, double* y_values, int32_t* status_code, char* message, int32_t message_length) {
  // The table and the look-ups have independent lengths: a 5-point table queried at 3 abscissas
  // needs 5 entries in table_x and table_y, and 3 in x_values and y_values.
  QV_ENTRY(
      quorvale::INTERPOLATELINEAR(caller_array(table_x, *table_count), caller_array(table_y, *table_count),
                                  caller_array(x_values, *value_count), caller_array(y_values, *value_count),
                                  *status_code, Text(message, message_length)));
}
QV_DECORATED_ALIAS(INTERPOLATELINEAR)

extern "C" QUORVALE_API void QUORVALE_CALL INTERPOLATELINEAREXTRAP(
    const int32_t* table_count, const double* table_x, const double* table_y, const int32_t* value_count,
    const double* x_values, double* y_values, int32_t* status_code, char* message, int32_t message_length) {
  // Takes the same arguments in the same order as INTERPOLATELINEAR, so a caller can switch
  // between the two by changing the name alone.
  QV_ENTRY(quorvale::INTERPOLATELINEAREXTRAP(
      caller_array(table_x, *table_count), caller_array(table_y, *table_count),
      caller_array(x_values, *value_count), caller_array(y_values, *value_count), *status_code,
      Text(message, message_length)));
}
QV_DECORATED_ALIAS(INTERPOLATELINEAREXTRAP)

extern "C" QUORVALE_API void QUORVALE_CALL INTERPOLATELOGLOG(const int32_t* table_count,
                                                             const double* table_x, const double* table_y,
                                                             const double* x, double* y, int32_t* status_code,
                                                             char* message, int32_t message_length) {
  // Handles a single look-up per call: x and y are one number each, not arrays, so there is no
  // value_count and several look-ups need several calls.
  QV_ENTRY(quorvale::INTERPOLATELOGLOG(caller_array(table_x, *table_count),
                                       caller_array(table_y, *table_count), *x, *y, *status_code,
                                       Text(message, message_length)));
}
QV_DECORATED_ALIAS(INTERPOLATELOGLOG)

extern "C" QUORVALE_API void QUORVALE_CALL IRREGULARTOREGULAR(
    const char* data_type, int32_t data_type_length, const int32_t* base_day, const int32_t* point_count,
    const int32_t* times, const double* values, const int32_t* interval, const int32_t* start_day,
    const int32_t* start_time, const int32_t* capacity, int32_t* count, double* regular_values,
    int32_t* status_code, char* message, int32_t message_length) {
  // Input and output lengths are unrelated: point_count covers times and values, while capacity
  // covers regular_values. Both disappear into the array arguments, and count is passed separately
  // to report a length. data_type is followed directly by its length, which travels by value,
  // unlike the other integers before the message.
  QV_ENTRY(quorvale::IRREGULARTOREGULAR(
      input_text(data_type, data_type_length), *base_day, caller_array(times, *point_count),
      caller_array(values, *point_count), *interval, *start_day, *start_time, *count,
      caller_array(regular_values, *capacity), *status_code, Text(message, message_length)));
}
QV_DECORATED_ALIAS(IRREGULARTOREGULAR)

extern "C" QUORVALE_API void QUORVALE_CALL CHANGETIMEINTERVAL(const double* old_interval,
                                                              const double* new_interval,
                                                              const int32_t* old_count,
                                                              const int32_t* new_count,
                                                              const double* old_series, double* new_series) {
  // There is no status or message parameter here, so a caller gets no error report through the
  // argument list. new_count comes from the caller and is not derived from the intervals: 96
  // values at interval 15 span the same time as 24 at interval 60, and the caller must work out
  // the 24.
  QV_ENTRY(quorvale::CHANGETIMEINTERVAL(*old_interval, *new_interval, caller_array(old_series, *old_count),
                                        caller_array(new_series, *new_count)));
}
QV_DECORATED_ALIAS(CHANGETIMEINTERVAL)

extern "C" QUORVALE_API void QUORVALE_CALL AKIMACOEFFICIENTS(const int32_t* point_count, const double* x,
                                                             const double* y, double* slopes,
                                                             int32_t* status_code, char* message,
                                                             int32_t message_length) {
  // slopes is an output with one entry per point, so it must have room for point_count values.
  QV_ENTRY(quorvale::AKIMACOEFFICIENTS(caller_array(x, *point_count), caller_array(y, *point_count),
                                       caller_array(slopes, *point_count), *status_code,
                                       Text(message, message_length)));
}
QV_DECORATED_ALIAS(AKIMACOEFFICIENTS)

extern "C" QUORVALE_API void QUORVALE_CALL AKIMAINTERPOLATE(const int32_t* point_count, const double* x,
                                                            const double* y, const double* slopes,
                                                            const double* abscissa, double* value,
                                                            int32_t* status_code, char* message,
                                                            int32_t message_length) {
  // x, y and slopes share point_count, so slopes must come from a run over this same table. Since
  // nothing here recomputes them, changing a point means calling AKIMACOEFFICIENTS again first.
  // One abscissa is evaluated per call.
  QV_ENTRY(quorvale::AKIMAINTERPOLATE(caller_array(x, *point_count), caller_array(y, *point_count),
                                      caller_array(slopes, *point_count), *abscissa, *value, *status_code,
                                      Text(message, message_length)));
}
QV_DECORATED_ALIAS(AKIMAINTERPOLATE)
