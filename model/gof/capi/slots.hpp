// The statistics into the value and defined slots of the C API (quorvale/qvm_gof.h), for every C API
// that reports them.
#pragma once

#include <cstdint>
#include <optional>

#include "gof/gof.hpp"
#include "quorvale/qvm_gof.h"

namespace quorvale::gof::capi {

// Fills the same slot in both arrays, so a caller reading only values still finds QVM_GOF_NO_VALUE
// where the flag is 0. Nothing is bounds-checked: slot must be a valid index into both arrays.
inline void put_slot(double* values, std::int32_t* defined, int slot, const std::optional<double>& v) {
  values[slot] = v ? *v : QVM_GOF_NO_VALUE;
  defined[slot] = v ? 1 : 0;
}

// An empty index has to stay empty, because 0 is a real position (the first ordinate) and would
// read as a peak found there.
inline std::optional<double> index_as_double(const std::optional<std::size_t>& v) {
  if (v) return static_cast<double>(*v);
  return std::nullopt;
}

// Slots are addressed by constant, so the order of these calls is free. A slot without a call here
// keeps whatever the caller's arrays held. The paired and skipped counts are not written here.
inline void put_statistics(const Statistics& st, double* values, std::int32_t* defined) {
  put_slot(values, defined, QVM_GOF_NSE, st.nse);
  put_slot(values, defined, QVM_GOF_KGE, st.kge);
  put_slot(values, defined, QVM_GOF_KGE_R, st.kge_r);
  put_slot(values, defined, QVM_GOF_KGE_ALPHA, st.kge_alpha);
  put_slot(values, defined, QVM_GOF_KGE_BETA, st.kge_beta);
  put_slot(values, defined, QVM_GOF_RMSE, st.rmse);
  put_slot(values, defined, QVM_GOF_PERCENT_BIAS, st.percent_bias);
  put_slot(values, defined, QVM_GOF_PEAK_FLOW_ERROR_PERCENT, st.peak_flow_error_percent);
  put_slot(values, defined, QVM_GOF_PEAK_TIMING_ERROR_INTERVALS, st.peak_timing_error_intervals);
  put_slot(values, defined, QVM_GOF_PEAK_SIMULATED, st.peak_simulated);
  put_slot(values, defined, QVM_GOF_PEAK_OBSERVED, st.peak_observed);
  put_slot(values, defined, QVM_GOF_PEAK_SIMULATED_INDEX, index_as_double(st.peak_simulated_index));
  put_slot(values, defined, QVM_GOF_PEAK_OBSERVED_INDEX, index_as_double(st.peak_observed_index));
  put_slot(values, defined, QVM_GOF_KGE_2012, st.kge_2012);
  put_slot(values, defined, QVM_GOF_KGE_2012_GAMMA, st.kge_2012_gamma);
}

}  // namespace quorvale::gof::capi
