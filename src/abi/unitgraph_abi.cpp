// Exported entry points of the unit-hydrograph routines.
#include <string_view>

#include "abi/abi.hpp"
#include "unitgraph/unitgraph.hpp"

using quorvale::caller_array;
using quorvale::Text;
using quorvale::abi::input_text;

// Exposes unit-hydrograph generation, sizing and convolution under C linkage. The three generators
// fill a caller-owned unit_hydrograph buffer of array_size slots and report a length through
// ordinate_count; that length and buffer are what CONVOLUTEUNITGRAPH takes as unit_ordinate_count
// and unit_hydrograph. UNITGRAPHSIZE returns an ordinate count without needing a buffer. Wrappers
// unpack pointers and forward to the quorvale function of the same name.
extern "C" QUORVALE_API void QUORVALE_CALL CONVOLUTEUNITGRAPH(
    const int32_t* unit_ordinate_count, const double* unit_hydrograph, const double* carry_over_in,
    double* carry_over_out, const int32_t* excess_count, const double* excess, double* runoff) {
  // The full convolution of 4 ordinates with 10 excess periods spans 13 values, but runoff has 10
  // slots, one per period. The two carry-over arrays have 4 slots each, matching the unit
  // hydrograph, so the output of one call fits as the input of the next.
  QV_ENTRY(quorvale::CONVOLUTEUNITGRAPH(
      caller_array(unit_hydrograph, *unit_ordinate_count), caller_array(carry_over_in, *unit_ordinate_count),
      caller_array(carry_over_out, *unit_ordinate_count), caller_array(excess, *excess_count),
      caller_array(runoff, *excess_count)));
}
QV_DECORATED_ALIAS(CONVOLUTEUNITGRAPH)

extern "C" QUORVALE_API void QUORVALE_CALL UNITGRAPHCLARK(
    const int32_t* interval_minutes, const double* time_of_concentration, const double* storage_coefficient,
    const double* basin_area, const int32_t* basin_shape, const int32_t* table_point_count,
    const double* time_area, const int32_t* array_size, int32_t* ordinate_count, double* unit_hydrograph,
    int32_t* status_code, char* message, int32_t message_length) {
  // table_point_count sizes time_area and array_size sizes unit_hydrograph; mixing up the two
  // would give the routine a wrong extent without a compile error, as both are int32 pointers.
  QV_ENTRY(quorvale::UNITGRAPHCLARK(*interval_minutes, *time_of_concentration, *storage_coefficient,
                                    *basin_area, *basin_shape, caller_array(time_area, *table_point_count),
                                    *ordinate_count, caller_array(unit_hydrograph, *array_size), *status_code,
                                    Text(message, message_length)));
}
QV_DECORATED_ALIAS(UNITGRAPHCLARK)

extern "C" QUORVALE_API void QUORVALE_CALL UNITGRAPHSCS(const int32_t* interval_minutes, const double* lag,
                                                        const double* basin_area, const int32_t* array_size,
                                                        int32_t* ordinate_count, double* unit_hydrograph,
                                                        int32_t* status_code, char* message,
                                                        int32_t message_length) {
  // Needs no basin shape or time-area table, so the hydrograph buffer is the sole array here.
  QV_ENTRY(quorvale::UNITGRAPHSCS(*interval_minutes, *lag, *basin_area, *ordinate_count,
                                  caller_array(unit_hydrograph, *array_size), *status_code,
                                  Text(message, message_length)));
}
QV_DECORATED_ALIAS(UNITGRAPHSCS)

extern "C" QUORVALE_API void QUORVALE_CALL
UNITGRAPHSNYDER(const int32_t* interval_minutes, const double* snyder_lag, const double* snyder_cp,
                const double* basin_area, const int32_t* basin_shape, const int32_t* table_point_count,
                const double* time_area, const int32_t* array_size, int32_t* ordinate_count,
                double* unit_hydrograph, double* time_of_concentration, double* storage_coefficient,
                int32_t* status_code, char* message, int32_t message_length) {
  // time_of_concentration and storage_coefficient are writable outputs here, whereas
  // UNITGRAPHCLARK takes the same-named pair as const inputs. They sit after the hydrograph in the
  // argument list, not among the leading inputs.
  QV_ENTRY(quorvale::UNITGRAPHSNYDER(*interval_minutes, *snyder_lag, *snyder_cp, *basin_area, *basin_shape,
                                     caller_array(time_area, *table_point_count), *ordinate_count,
                                     caller_array(unit_hydrograph, *array_size), *time_of_concentration,
                                     *storage_coefficient, *status_code, Text(message, message_length)));
}
QV_DECORATED_ALIAS(UNITGRAPHSNYDER)

extern "C" QUORVALE_API void QUORVALE_CALL
UNITGRAPHSIZE(const int32_t* interval_minutes, const char* unitgraph_type, int32_t unitgraph_type_length,
              const double* first_parameter, const double* second_parameter, int32_t* ordinate_count,
              int32_t* status_code, char* message, int32_t message_length) {
  // The two parameters are unnamed in meaning because unitgraph_type is passed along to say which
  // method they belong to. The text's length follows it directly and is passed by value.
  QV_ENTRY(quorvale::UNITGRAPHSIZE(*interval_minutes, input_text(unitgraph_type, unitgraph_type_length),
                                   *first_parameter, *second_parameter, *ordinate_count, *status_code,
                                   Text(message, message_length)));
}
QV_DECORATED_ALIAS(UNITGRAPHSIZE)
