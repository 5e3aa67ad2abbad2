#include "quorvale/qvm_calibrate.h"

#include <algorithm>
#include <new>
#include <span>
#include <string>

#include "calibrate/calibrate.hpp"
#include "gof/capi/slots.hpp"

struct qvm_muskingum_fit {
  int32_t status = QVM_FIT_OK;
  quorvale::calibrate::MuskingumFit fit;
  std::string at_bound;       // the bound names, comma-separated
  std::string at_bound_text;  // in words, naming the Python keywords
};

extern "C" QVM_API void qvm_muskingum_fit_options_init(qvm_muskingum_fit_options* options) {
  if (options == nullptr) return;
  *options = qvm_muskingum_fit_options{};
  options->reaches = 1;
  options->objective = QVM_OBJECTIVE_SSE;
  options->max_routings = 300;
  options->initial_outflow = QVM_GOF_NO_VALUE;
}

extern "C" QVM_API qvm_muskingum_fit* qvm_fit_muskingum(const double* inflow, const double* observed,
                                                        int64_t count,
                                                        const qvm_muskingum_fit_options* options,
                                                        qvm_fit_progress progress, void* user_data) {
  auto* handle = new (std::nothrow) qvm_muskingum_fit;
  if (handle == nullptr) return nullptr;
  auto fail = [handle](int32_t status, const char* message) {
    handle->status = status;
    handle->fit = {};
    handle->fit.message = message;
    return handle;
  };
  if (options == nullptr) return fail(QVM_FIT_INVALID_INPUT, "No fit options were given.");
  if (count < 0 || ((inflow == nullptr || observed == nullptr) && count > 0)) {
    return fail(QVM_FIT_INVALID_INPUT, "The inflow and observed arrays must be given for a positive count.");
  }
  if (options->objective != QVM_OBJECTIVE_SSE && options->objective != QVM_OBJECTIVE_KGE) {
    return fail(QVM_FIT_INVALID_INPUT, "The objective must be QVM_OBJECTIVE_SSE or QVM_OBJECTIVE_KGE.");
  }
  try {
    quorvale::calibrate::MuskingumFitOptions o;
    o.interval_minutes = options->interval_minutes;
    o.reaches = options->reaches;
    o.max_reaches = options->max_reaches;
    o.objective = options->objective == QVM_OBJECTIVE_KGE ? quorvale::calibrate::Objective::kge
                                                          : quorvale::calibrate::Objective::sse;
    o.allow_unstable = options->allow_unstable != 0;
    o.max_routings = options->max_routings;
    if (options->k_min_hours != 0.0) o.k_min_hours = options->k_min_hours;
    if (options->k_max_hours != 0.0) o.k_max_hours = options->k_max_hours;
    if (options->initial_outflow != QVM_GOF_NO_VALUE) o.initial_outflow = options->initial_outflow;
    if (progress != nullptr) {
      o.progress = [progress, user_data](int done, int budget) {
        return progress(done, budget, user_data) != 0;
      };
    }
    const std::size_t n = static_cast<std::size_t>(count);
    handle->fit = quorvale::calibrate::fit_muskingum(std::span<const double>(inflow, n),
                                                     std::span<const double>(observed, n), o);
    switch (handle->fit.status) {
      case quorvale::calibrate::FitStatus::ok:
        handle->status = QVM_FIT_OK;
        break;
      case quorvale::calibrate::FitStatus::invalid_input:
        handle->status = QVM_FIT_INVALID_INPUT;
        break;
      case quorvale::calibrate::FitStatus::cancelled:
        handle->status = QVM_FIT_CANCELLED;
        break;
    }
    for (const auto b : handle->fit.at_bound) {
      if (!handle->at_bound.empty()) handle->at_bound += ',';
      handle->at_bound += quorvale::calibrate::bound_name(b);
    }
    handle->at_bound_text =
        quorvale::calibrate::bound_explanation(handle->fit, o, quorvale::calibrate::Audience::python);
  } catch (const std::bad_alloc&) {
    return fail(QVM_FIT_NO_MEMORY, "There is not enough memory for the fit.");
  } catch (...) {
    // The fit reports bad input itself; anything else escaping it is a fault, never a C++ exception
    // crossing the C boundary.
    return fail(QVM_FIT_INVALID_INPUT, "The fit failed unexpectedly.");
  }
  return handle;
}

extern "C" QVM_API void qvm_muskingum_fit_free(qvm_muskingum_fit* fit) {
  delete fit;
}

extern "C" QVM_API int32_t qvm_muskingum_fit_status(const qvm_muskingum_fit* fit) {
  return fit ? fit->status : QVM_FIT_INVALID_INPUT;
}

extern "C" QVM_API const char* qvm_muskingum_fit_message(const qvm_muskingum_fit* fit) {
  return fit ? fit->fit.message.c_str() : "";
}

extern "C" QVM_API const char* qvm_muskingum_fit_warning(const qvm_muskingum_fit* fit) {
  return fit ? fit->fit.warning.c_str() : "";
}

extern "C" QVM_API void qvm_muskingum_fit_parameters(const qvm_muskingum_fit* fit, double* k_hours, double* x,
                                                     int32_t* reaches, double* objective_value,
                                                     int32_t* routings, int32_t* unstable) {
  if (fit == nullptr) return;
  if (k_hours) *k_hours = fit->fit.k_hours;
  if (x) *x = fit->fit.x;
  if (reaches) *reaches = fit->fit.reaches;
  if (objective_value) *objective_value = fit->fit.objective_value;
  if (routings) *routings = fit->fit.routings;
  if (unstable) *unstable = fit->fit.unstable ? 1 : 0;
}

extern "C" QVM_API void qvm_muskingum_fit_statistics(const qvm_muskingum_fit* fit, double* values,
                                                     int32_t* defined, int64_t* paired_count,
                                                     int64_t* skipped_count) {
  if (fit == nullptr) return;
  const auto& st = fit->fit.statistics;
  if (values != nullptr && defined != nullptr) {
    quorvale::gof::capi::put_statistics(st, values, defined);
  }
  if (paired_count) *paired_count = static_cast<int64_t>(st.paired_count);
  if (skipped_count) *skipped_count = static_cast<int64_t>(st.skipped_count);
}

extern "C" QVM_API int64_t qvm_muskingum_fit_routed(const qvm_muskingum_fit* fit, double* routed,
                                                    int64_t capacity) {
  if (fit == nullptr) return 0;
  const auto& r = fit->fit.routed;
  if (routed != nullptr && capacity > 0) {
    std::copy_n(r.begin(), std::min<std::size_t>(r.size(), static_cast<std::size_t>(capacity)), routed);
  }
  return static_cast<int64_t>(r.size());
}

extern "C" QVM_API const char* qvm_muskingum_fit_at_bound(const qvm_muskingum_fit* fit) {
  return fit ? fit->at_bound.c_str() : "";
}

extern "C" QVM_API const char* qvm_muskingum_fit_at_bound_text(const qvm_muskingum_fit* fit) {
  return fit ? fit->at_bound_text.c_str() : "";
}
