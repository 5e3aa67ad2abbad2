#include "quorvale/qvm_gof.h"

#include <span>

#include "gof/gof.hpp"

namespace {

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
                                                         "peak_observed_index"};

void put(double* values, int32_t* defined, int slot, const std::optional<double>& v) {
  values[slot] = v ? *v : QVM_GOF_NO_VALUE;
  defined[slot] = v ? 1 : 0;
}

std::optional<double> as_double(const std::optional<std::size_t>& v) {
  if (v) return static_cast<double>(*v);
  return std::nullopt;
}

}  // namespace

extern "C" QVM_API int32_t qvm_goodness_of_fit(const double* simulated, int64_t simulated_count,
                                               const double* observed, int64_t observed_count, double* values,
                                               int32_t* defined, int64_t* paired_count,
                                               int64_t* skipped_count) {
  if (simulated_count < 0 || observed_count < 0 || (simulated == nullptr && simulated_count > 0) ||
      (observed == nullptr && observed_count > 0) || values == nullptr || defined == nullptr) {
    return QVM_GOF_ERROR_ARGUMENT;
  }
  const auto st = quorvale::gof::goodness_of_fit(
      std::span<const double>(simulated, static_cast<std::size_t>(simulated_count)),
      std::span<const double>(observed, static_cast<std::size_t>(observed_count)));
  put(values, defined, QVM_GOF_NSE, st.nse);
  put(values, defined, QVM_GOF_KGE, st.kge);
  put(values, defined, QVM_GOF_KGE_R, st.kge_r);
  put(values, defined, QVM_GOF_KGE_ALPHA, st.kge_alpha);
  put(values, defined, QVM_GOF_KGE_BETA, st.kge_beta);
  put(values, defined, QVM_GOF_RMSE, st.rmse);
  put(values, defined, QVM_GOF_PERCENT_BIAS, st.percent_bias);
  put(values, defined, QVM_GOF_PEAK_FLOW_ERROR_PERCENT, st.peak_flow_error_percent);
  put(values, defined, QVM_GOF_PEAK_TIMING_ERROR_INTERVALS, st.peak_timing_error_intervals);
  put(values, defined, QVM_GOF_PEAK_SIMULATED, st.peak_simulated);
  put(values, defined, QVM_GOF_PEAK_OBSERVED, st.peak_observed);
  put(values, defined, QVM_GOF_PEAK_SIMULATED_INDEX, as_double(st.peak_simulated_index));
  put(values, defined, QVM_GOF_PEAK_OBSERVED_INDEX, as_double(st.peak_observed_index));
  if (paired_count) *paired_count = static_cast<int64_t>(st.paired_count);
  if (skipped_count) *skipped_count = static_cast<int64_t>(st.skipped_count);
  return QVM_GOF_OK;
}

extern "C" QVM_API const char* qvm_gof_statistic_name(int32_t statistic) {
  if (statistic < 0 || statistic >= QVM_GOF_STATISTIC_COUNT) return nullptr;
  return kNames[statistic];
}
