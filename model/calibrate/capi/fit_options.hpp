// The C API's fit options as the C++ fit takes them, for every C API call of this folder.
#pragma once

#include "calibrate/calibrate.hpp"
#include "quorvale/qvm_calibrate.h"

namespace quorvale::calibrate::capi {

inline MuskingumFitOptions fit_options(const qvm_muskingum_fit_options& options) {
  MuskingumFitOptions o;
  o.interval_minutes = options.interval_minutes;
  o.reaches = options.reaches;
  o.max_reaches = options.max_reaches;
  o.objective = options.objective == QVM_OBJECTIVE_KGE ? Objective::kge : Objective::sse;
  o.allow_unstable = options.allow_unstable != 0;
  o.max_routings = options.max_routings;
  if (options.k_min_hours != 0.0) o.k_min_hours = options.k_min_hours;
  if (options.k_max_hours != 0.0) o.k_max_hours = options.k_max_hours;
  if (options.initial_outflow != QVM_GOF_NO_VALUE) o.initial_outflow = options.initial_outflow;
  return o;
}

}  // namespace quorvale::calibrate::capi
