/*
 * Exposes the Muskingum fit to C callers through an opaque handle that owns the result. A caller
 * fills the options with their defaults, sets the interval and runs the fit; an OK, warning or
 * cancelled outcome hands back a handle, while a failure leaves it null with a text in the message
 * buffer. The accessors then read the handle without changing it, and the caller ends by freeing
 * it. Exceptions from the fit are turned into status codes.
 */
#include "quorvale/qvm_calibrate.h"

#include <algorithm>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "calibrate/calibrate.hpp"
#include "calibrate/capi/fit_options.hpp"
#include "capi/message.hpp"
#include "gof/capi/slots.hpp"

// Both strings are built once, when the fit is made, so the accessors can return plain C pointers
// into them. Those pointers last until the handle is freed.
struct qvm_muskingum_fit {
  quorvale::calibrate::MuskingumFit fit;
  std::string at_bound;       // the bound names, comma-separated
  std::string at_bound_text;  // in words, naming the Python keywords
};

// Zero is left in interval_minutes, which the caller must set above 0. Zero in k_min_hours and
// k_max_hours is read by fit_options as "use the default bound".
extern "C" QVM_API void qvm_muskingum_fit_options_init(qvm_muskingum_fit_options* options) {
  if (options == nullptr) return;
  *options = qvm_muskingum_fit_options{};
  options->reaches = 1;
  options->objective = QVM_OBJECTIVE_SSE;
  options->max_routings = 300;
  // Zero is a legitimate outflow, so absence needs its own marker; with it the routing starts
  // steady at the first inflow.
  options->initial_outflow = QVM_GOF_NO_VALUE;
}

extern "C" QVM_API qvm_status qvm_calibrate_fit_muskingum(
    const double* inflow, const double* observed, int64_t count, const qvm_muskingum_fit_options* options,
    qvm_progress_fn progress, void* user_data, qvm_muskingum_fit** fit, char* message, size_t message_size) {
  using quorvale::capi::put_message;
  put_message(message, message_size, "");
  // Tested before the output is cleared, since clearing it writes through this pointer. From there
  // on, an early return leaves the caller with a null handle.
  if (fit == nullptr) {
    put_message(message, message_size, "No place for the fit (fit is NULL) was given.");
    return QVM_BAD_INPUT;
  }
  *fit = nullptr;
  auto fail = [&](qvm_status status, const char* text) {
    put_message(message, message_size, text);
    return status;
  };
  if (options == nullptr) return fail(QVM_BAD_INPUT, "No fit options were given.");
  // Null arrays pass when count is 0, so an empty series is left for the fit itself to judge.
  if (count < 0 || ((inflow == nullptr || observed == nullptr) && count > 0)) {
    return fail(QVM_BAD_INPUT, "The inflow and observed arrays must be given for a positive count.");
  }
  // fit_options maps any value other than KGE to SSE, so an unknown objective has to be stopped
  // here.
  if (options->objective != QVM_OBJECTIVE_SSE && options->objective != QVM_OBJECTIVE_KGE) {
    return fail(QVM_BAD_INPUT, "The objective must be QVM_OBJECTIVE_SSE or QVM_OBJECTIVE_KGE.");
  }
  try {
    // Owned by the unique_ptr until release, so a failed return or an exception frees the
    // half-built result.
    auto handle = std::make_unique<qvm_muskingum_fit>();
    quorvale::calibrate::MuskingumFitOptions o = quorvale::calibrate::capi::fit_options(*options);
    if (progress != nullptr) {
      // The fit goes on while its callback returns true; ours asks to stop with a non-zero return.
      o.progress = [progress, user_data](int done, int budget) {
        return progress(user_data, done, budget, "routing") == 0;
      };
    }
    const std::size_t n = static_cast<std::size_t>(count);
    handle->fit = quorvale::calibrate::fit_muskingum(std::span<const double>(inflow, n),
                                                     std::span<const double>(observed, n), o);
    // A fit ending on two edges, such as x_min and k_max, gives their two bound names with one
    // comma between and no space.
    for (const auto b : handle->fit.at_bound) {
      if (!handle->at_bound.empty()) handle->at_bound += ',';
      handle->at_bound += quorvale::calibrate::bound_name(b);
    }
    handle->at_bound_text =
        quorvale::calibrate::bound_explanation(handle->fit, o, quorvale::calibrate::Audience::python);
    qvm_status status = QVM_OK;
    switch (handle->fit.status) {
      case quorvale::calibrate::FitStatus::ok:
        status = handle->fit.warning.empty() ? QVM_OK : QVM_WARNING;
        put_message(message, message_size, handle->fit.warning);
        break;
      case quorvale::calibrate::FitStatus::invalid_input:
        // The text lives inside the handle, which is destroyed on return; fail passes it on before
        // that happens.
        return fail(QVM_BAD_INPUT, handle->fit.message.c_str());
      case quorvale::calibrate::FitStatus::cancelled:
        // The best parameters so far are still handed over, so a cancelled fit also has to be
        // freed by the caller.
        status = QVM_CANCELLED;
        put_message(message, message_size, handle->fit.message);
        break;
    }
    *fit = handle.release();
    return status;
  } catch (const std::bad_alloc&) {
    return fail(QVM_NO_MEMORY, "There is not enough memory for the fit.");
  } catch (...) {
    // The fit reports bad input itself; anything else escaping it is a fault, never a C++ exception
    // crossing the C boundary.
    return fail(QVM_FAILED, "The fit failed unexpectedly.");
  }
}

// Null is accepted, as delete ignores it.
extern "C" QVM_API void qvm_muskingum_fit_free(qvm_muskingum_fit* fit) {
  delete fit;
}

extern "C" QVM_API const char* qvm_muskingum_fit_warning(const qvm_muskingum_fit* fit) {
  return fit ? fit->fit.warning.c_str() : "";
}

// Each output pointer may be null to skip that figure. A null fit leaves the outputs untouched.
extern "C" QVM_API void qvm_muskingum_fit_parameters(const qvm_muskingum_fit* fit, double* k_hours, double* x,
                                                     int64_t* reaches, double* objective_value,
                                                     int64_t* routings, int32_t* unstable) {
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
  // The values and their defined flags are written only as a pair; giving just one array writes
  // neither, though the counts are still delivered.
  if (values != nullptr && defined != nullptr) {
    quorvale::gof::capi::put_statistics(st, values, defined);
  }
  if (paired_count) *paired_count = static_cast<int64_t>(st.paired_count);
  if (skipped_count) *skipped_count = static_cast<int64_t>(st.skipped_count);
}

// Returns the full length, not the number copied: with 25 ordinates and a capacity of 10, it
// writes 10 and returns 25. A null buffer therefore serves to ask for the size first.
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
