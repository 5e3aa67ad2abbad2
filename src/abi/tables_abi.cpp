// Exported entry points of the table look-ups, time-series regularisation and Akima interpolation.
#include <string_view>

#include "abi/abi.hpp"
#include "tables/tables.hpp"

using quorvale::caller_array;
using quorvale::Text;

extern "C" QUORVALE_API void QUORVALE_CALL INTERPOLATELINEAR(const int32_t* table_count, const double* table_x,
                                                             const double* table_y, const int32_t* value_count,
                                                             const double* x_values, double* y_values,
                                                             int32_t* status_code, char* message,
                                                             int32_t message_length) {
  QV_ENTRY(quorvale::INTERPOLATELINEAR(caller_array(table_x, *table_count), caller_array(table_y, *table_count),
                                       caller_array(x_values, *value_count), caller_array(y_values, *value_count),
                                       *status_code, Text(message, message_length)));
}
QV_DECORATED_ALIAS(INTERPOLATELINEAR)

extern "C" QUORVALE_API void QUORVALE_CALL INTERPOLATELINEAREXTRAP(const int32_t* table_count,
                                                                   const double* table_x, const double* table_y,
                                                                   const int32_t* value_count,
                                                                   const double* x_values, double* y_values,
                                                                   int32_t* status_code, char* message,
                                                                   int32_t message_length) {
  QV_ENTRY(quorvale::INTERPOLATELINEAREXTRAP(
      caller_array(table_x, *table_count), caller_array(table_y, *table_count), caller_array(x_values, *value_count),
      caller_array(y_values, *value_count), *status_code, Text(message, message_length)));
}
QV_DECORATED_ALIAS(INTERPOLATELINEAREXTRAP)

extern "C" QUORVALE_API void QUORVALE_CALL INTERPOLATELOGLOG(const int32_t* table_count, const double* table_x,
                                                             const double* table_y, const double* x, double* y,
                                                             int32_t* status_code, char* message,
                                                             int32_t message_length) {
  QV_ENTRY(quorvale::INTERPOLATELOGLOG(caller_array(table_x, *table_count), caller_array(table_y, *table_count),
                                       *x, *y, *status_code, Text(message, message_length)));
}
QV_DECORATED_ALIAS(INTERPOLATELOGLOG)
