/*
 * C entry points to the goodness-of-fit computation: one compares a simulated with an observed
 * series and fills arrays owned by the caller, the other turns a statistic's index into its name.
 * Outcomes go back as a status code plus a text in the caller's message buffer, and running out of
 * memory becomes a status instead of an exception crossing into C.
 */
#include "quorvale/qvm_gof.h"

#include <new>
#include <span>

#include "capi/message.hpp"
#include "gof/capi/slots.hpp"
#include "gof/gof.hpp"

namespace {

// Position is the lookup key: index 0 gives "nse" and index 14 "kge_2012_gamma". More names than
// QVM_GOF_STATISTIC_COUNT would not compile, but too few would leave null pointers at the end
// without an error.
constexpr const char* kNames[QVM_GOF_STATISTIC_COUNT] = {"nse",
                                                         "kge",
                                                         "kge_r",
                                                         "kge_alpha",
                                                         "kge_beta",
                                                         "rmse",
                                                         "percent_bias",
                                                         "peak_flow_error_percent",
                                                         "peak_timing_error_intervals",
                                                         "peak_simulated",
                                                         "peak_observed",
                                                         "peak_simulated_index",
                                                         "peak_observed_index",
                                                         "kge_2012",
                                                         "kge_2012_gamma"};

}  // namespace

extern "C" QVM_API qvm_status qvm_goodness_of_fit(const double* simulated, int64_t simulated_count,
                                                  const double* observed, int64_t observed_count,
                                                  double* values, int32_t* defined, int64_t* paired_count,
                                                  int64_t* skipped_count, char* message,
                                                  size_t message_size) {
  quorvale::capi::put_message(message, message_size, "");
  // Signs are checked before the casts to size_t below, where a count of -1 would turn into a huge
  // length. A null series is accepted with a count of 0 and passed on as an empty span.
  if (simulated_count < 0 || observed_count < 0 || (simulated == nullptr && simulated_count > 0) ||
      (observed == nullptr && observed_count > 0) || values == nullptr || defined == nullptr) {
    quorvale::capi::put_message(message, message_size,
                                "qvm_goodness_of_fit: the value and defined arrays are needed, and a series "
                                "array for every series with a positive count (no negative counts)");
    return QVM_BAD_INPUT;
  }
  try {
    const auto st = quorvale::gof::goodness_of_fit(
        std::span<const double>(simulated, static_cast<std::size_t>(simulated_count)),
        std::span<const double>(observed, static_cast<std::size_t>(observed_count)));
    quorvale::gof::capi::put_statistics(st, values, defined);
    // Both counts are optional, unlike values and defined: a null pointer skips them.
    if (paired_count) *paired_count = static_cast<int64_t>(st.paired_count);
    if (skipped_count) *skipped_count = static_cast<int64_t>(st.skipped_count);
    return QVM_OK;
  } catch (const std::bad_alloc&) {
    quorvale::capi::put_message(message, message_size, "qvm_goodness_of_fit: out of memory");
    return QVM_NO_MEMORY;
  }
}

// The result points to a string literal, so it stays valid for the life of the program and must
// not be freed. An index out of range gives null.
extern "C" QVM_API const char* qvm_gof_statistic_name(int32_t statistic) {
  if (statistic < 0 || statistic >= QVM_GOF_STATISTIC_COUNT) return nullptr;
  return kNames[statistic];
}
