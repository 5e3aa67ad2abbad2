// Exported entry points of the modified Puls routers.
#include "abi/abi.hpp"
#include "routing/routing.hpp"

using quorvale::caller_array;
using quorvale::Text;

// Exposes two table-driven routing routines under C linkage to callers that pass numbers by
// address. Both wrappers dereference the scalars, pair array pointers with their counts through
// caller_array, and forward to the quorvale function of the same name. The counts are read while
// the arguments are built, so their pointers must be valid on entry.
extern "C" QUORVALE_API void QUORVALE_CALL
ROUTEPULSCHANNEL(const int32_t* interval_minutes, const int32_t* table_rows, const double* table_storage,
                 const double* table_outflow, const int32_t* sub_reach_count, const double* initial_outflows,
                 double* final_outflows, const int32_t* period_count, const double* inflow, double* outflow,
                 int32_t* status_code, char* message, int32_t message_length) {
  // Two lengths are in play: with 3 sub-reaches and 48 periods, both outflow-state arrays hold 3
  // values while inflow and outflow hold 48.
  QV_ENTRY(quorvale::ROUTEPULSCHANNEL(
      *interval_minutes, caller_array(table_storage, *table_rows), caller_array(table_outflow, *table_rows),
      caller_array(initial_outflows, *sub_reach_count), caller_array(final_outflows, *sub_reach_count),
      caller_array(inflow, *period_count), caller_array(outflow, *period_count), *status_code,
      Text(message, message_length)));
}
QV_DECORATED_ALIAS(ROUTEPULSCHANNEL)

extern "C" QUORVALE_API void QUORVALE_CALL
ROUTEPULSRESERVOIR(const int32_t* interval_minutes, const int32_t* table_rows, const double* table_storage,
                   const double* table_outflow, const double* initial_storage, const int32_t* period_count,
                   const double* inflow, double* outflow, double* storage, int32_t* status_code,
                   char* message, int32_t message_length) {
  // The starting state is one storage value here, not an array per sub-reach, and storage needs
  // period_count slots just as outflow does.
  QV_ENTRY(quorvale::ROUTEPULSRESERVOIR(
      *interval_minutes, caller_array(table_storage, *table_rows), caller_array(table_outflow, *table_rows),
      *initial_storage, caller_array(inflow, *period_count), caller_array(outflow, *period_count),
      caller_array(storage, *period_count), *status_code, Text(message, message_length)));
}
QV_DECORATED_ALIAS(ROUTEPULSRESERVOIR)
