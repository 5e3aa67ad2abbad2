// Exported entry points of the design storms.
#include "abi/abi.hpp"
#include "storms/storms.hpp"

using quorvale::caller_array;
using quorvale::abi::logical;

// Exposes three design-storm generators under C linkage, with a shared calling pattern: scalars by
// address, a caller-owned hyetograph buffer, then status and message. Each wrapper unpacks the
// pointers and forwards to its quorvale namesake inside QV_ENTRY. The buffer's capacity
// (array_size) and the resulting length (ordinate_count) are separate parameters, so a caller must
// supply the first and read the second.
extern "C" QUORVALE_API void QUORVALE_CALL
FREQBASEDHYPSTORM(const int32_t* interval_minutes, const int32_t* return_period, const double* storm_area,
                  const int32_t* depth_count, const double* depths, const int32_t* peak_position,
                  const int32_t* array_size, int32_t* ordinate_count, double* hyetograph,
                  int32_t* status_code, char* message, int32_t message_length) {
  // The quorvale:: qualifier matters because the exported function has the same name; unqualified,
  // the name would find this wrapper itself.
  QV_ENTRY(quorvale::FREQBASEDHYPSTORM(*interval_minutes, *return_period, *storm_area,
                                       caller_array(depths, *depth_count), *peak_position, *ordinate_count,
                                       caller_array(hyetograph, *array_size), *status_code,
                                       quorvale::Text(message, message_length)));
}
QV_DECORATED_ALIAS(FREQBASEDHYPSTORM)

extern "C" QUORVALE_API void QUORVALE_CALL
FREQBASEDHYPSTORM1(const int32_t* interval_minutes, const int32_t* return_period, const double* storm_area,
                   const int32_t* depth_count, const double* depths, const int32_t* peak_position,
                   const int32_t* array_size, int32_t* ordinate_count, double* hyetograph,
                   int32_t* status_code, char* message, int32_t message_length) {
  // The parameter list matches FREQBASEDHYPSTORM exactly, so calling the wrong one of the two
  // would still compile; the trailing 1 is what selects the routine.
  QV_ENTRY(quorvale::FREQBASEDHYPSTORM1(*interval_minutes, *return_period, *storm_area,
                                        caller_array(depths, *depth_count), *peak_position, *ordinate_count,
                                        caller_array(hyetograph, *array_size), *status_code,
                                        quorvale::Text(message, message_length)));
}
QV_DECORATED_ALIAS(FREQBASEDHYPSTORM1)

extern "C" QUORVALE_API void QUORVALE_CALL STANDARDPROJECTSTORM(
    const int32_t* interval_minutes, const double* index_precipitation, const double* index_multiplier,
    const double* basin_area, const int32_t* concentrated, const int32_t* array_size, int32_t* ordinate_count,
    double* hyetograph, int32_t* status_code, char* message, int32_t message_length) {
  // logical takes the pointer itself, whereas the neighbouring scalars are dereferenced here.
  // array_size never reaches the routine as a number of its own: it is folded into the hyetograph
  // argument.
  QV_ENTRY(quorvale::STANDARDPROJECTSTORM(*interval_minutes, *index_precipitation, *index_multiplier,
                                          *basin_area, logical(concentrated), *ordinate_count,
                                          caller_array(hyetograph, *array_size), *status_code,
                                          quorvale::Text(message, message_length)));
}
QV_DECORATED_ALIAS(STANDARDPROJECTSTORM)
