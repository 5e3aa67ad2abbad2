// Exported entry points of the Muskingum router.
#include "abi/abi.hpp"
#include "routing/routing.hpp"

using quorvale::caller_array;

// Gives C-linkage callers the Muskingum router by turning by-address scalars and bare array
// pointers into the arguments of the quorvale function.
extern "C" QUORVALE_API void QUORVALE_CALL ROUTEMUSKINGUM(
    const int32_t* interval_minutes, const double* k_hours, const double* x, const int32_t* sub_reach_count,
    const double* initial_outflows, double* final_outflows, const int32_t* ordinate_count,
    const double* inflow, double* outflow, int32_t* status_code, char* message, int32_t message_length) {
  // sub_reach_count goes on as a value and also sizes both state arrays, so final_outflows must
  // have as many slots as initial_outflows.
  QV_ENTRY(quorvale::ROUTEMUSKINGUM(
      *interval_minutes, *k_hours, *x, *sub_reach_count, caller_array(initial_outflows, *sub_reach_count),
      caller_array(final_outflows, *sub_reach_count), caller_array(inflow, *ordinate_count),
      caller_array(outflow, *ordinate_count), *status_code, quorvale::Text(message, message_length)));
}
QV_DECORATED_ALIAS(ROUTEMUSKINGUM)
