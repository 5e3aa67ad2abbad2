// The C API of the Bayesian fit (quorvale/qvm_calibrate.h).
#include <algorithm>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "calibrate/bayes.hpp"
#include "calibrate/capi/fit_options.hpp"
#include "capi/message.hpp"
#include "quorvale/qvm_calibrate.h"

// Opaque handle behind the C pointer, owning the full result of the fit so that the accessors can
// read it again and again without sampling anew. qvm_calibrate_muskingum_posterior hands one out
// only when the fit's status is ok; from then on the caller owns it and ends it with
// qvm_muskingum_posterior_free. The accessors copy values into the caller's own buffers, which
// therefore stay valid after the handle is freed.
struct qvm_muskingum_posterior {
  quorvale::calibrate::MuskingumPosterior posterior;
};

// Takes the defaults from a default-constructed BayesOptions, so that C and C++ callers start from
// the same values.
extern "C" QVM_API void qvm_muskingum_bayes_options_init(qvm_muskingum_bayes_options* options) {
  if (options == nullptr) return;
  const quorvale::calibrate::BayesOptions d;
  *options = qvm_muskingum_bayes_options{};
  options->chains = d.chains;
  options->iterations = d.iterations;
  options->burn_in = d.burn_in;
  options->thin = d.thin;
  options->threads = d.threads;
  options->band_samples = d.band_samples;
  options->seed = d.seed;
}

// A handle comes back with QVM_WARNING as well as with QVM_OK, and must be freed in both cases.
// Once the first check has passed, every other status leaves *posterior null.
extern "C" QVM_API qvm_status qvm_calibrate_muskingum_posterior(
    const double* inflow, const double* observed, int64_t count, const qvm_muskingum_fit_options* fit_options,
    const qvm_muskingum_bayes_options* options, qvm_progress_fn progress, void* user_data,
    qvm_muskingum_posterior** posterior, char* message, size_t message_size) {
  using quorvale::capi::put_message;
  namespace cal = quorvale::calibrate;
  // Cleared first, so that text left in the buffer by an earlier call cannot be taken for this
  // one's.
  put_message(message, message_size, "");
  if (posterior == nullptr) {
    put_message(message, message_size, "No place for the posterior (posterior is NULL) was given.");
    return QVM_BAD_INPUT;
  }
  *posterior = nullptr;
  if (fit_options == nullptr || options == nullptr) {
    put_message(message, message_size, "No fit options or sampling options were given.");
    return QVM_BAD_INPUT;
  }
  // A count of 0 may come with null arrays. Negative counts must stop here, because the cast to
  // size_t below would turn -1 into a huge length.
  if (count < 0 || ((inflow == nullptr || observed == nullptr) && count > 0)) {
    put_message(message, message_size, "The inflow and observed arrays must be given for a positive count.");
    return QVM_BAD_INPUT;
  }
  try {
    // The unique_ptr frees the result on each return or exception that comes before release().
    auto handle = std::make_unique<qvm_muskingum_posterior>();
    cal::BayesOptions o;
    o.fit = cal::capi::fit_options(*fit_options);
    o.chains = options->chains;
    o.iterations = options->iterations;
    o.burn_in = options->burn_in;
    o.thin = options->thin;
    o.threads = options->threads;
    o.band_samples = options->band_samples;
    o.seed = options->seed;
    if (progress != nullptr) {
      // The C callback's 0 becomes true, and any other value becomes false, the answer that asks
      // for a cancel.
      o.progress = [progress, user_data](std::int64_t done, std::int64_t total) {
        return progress(user_data, done, total, "sampling") == 0;
      };
    }
    const std::size_t n = static_cast<std::size_t>(count);
    handle->posterior =
        cal::fit_muskingum_bayes(std::span<const double>(inflow, n), std::span<const double>(observed, n), o);
    switch (handle->posterior.status) {
      case cal::FitStatus::ok: {
        // The warning is built and copied before release(), so an exception at this point still
        // frees the handle.
        const std::string warning = cal::convergence_warning(handle->posterior);
        put_message(message, message_size, warning);
        *posterior = handle.release();
        return warning.empty() ? QVM_OK : QVM_WARNING;
      }
      case cal::FitStatus::cancelled:
        put_message(message, message_size, handle->posterior.message);
        return QVM_CANCELLED;
      // Falls to the shared return below the switch, which also takes a status that no case names.
      case cal::FitStatus::invalid_input:
        break;
    }
    put_message(message, message_size, handle->posterior.message);
    return QVM_BAD_INPUT;
  } catch (const std::bad_alloc&) {
    put_message(message, message_size, "There is not enough memory for the Bayesian fit.");
    return QVM_NO_MEMORY;
  } catch (...) {
    put_message(message, message_size, "The Bayesian fit failed unexpectedly.");
    return QVM_FAILED;
  }
}

// Deleting null does nothing, so the pointer left by a failed call may be passed too.
extern "C" QVM_API void qvm_muskingum_posterior_free(qvm_muskingum_posterior* posterior) {
  delete posterior;
}

// Each output is optional and skipped when null. A null posterior leaves all outputs untouched.
extern "C" QVM_API void qvm_muskingum_posterior_summary(const qvm_muskingum_posterior* posterior,
                                                        double* figures, double* correlation_k_x,
                                                        double* acceptance_rate, int32_t* converged,
                                                        int64_t* draws, int64_t* routings, int64_t* chains,
                                                        int64_t* iterations, int64_t* burn_in,
                                                        int64_t* thin) {
  if (posterior == nullptr) return;
  const auto& p = posterior->posterior;
  if (figures != nullptr) {
    for (int j = 0; j < QVM_POSTERIOR_PARAMETERS; ++j) {
      const auto& s = p.parameters[static_cast<std::size_t>(j)];
      // Row j of a row-major table, so figures must have room for QVM_POSTERIOR_PARAMETERS times
      // QVM_POSTERIOR_FIGURES doubles.
      double* f = figures + QVM_POSTERIOR_FIGURES * j;
      f[QVM_POSTERIOR_MEAN] = s.mean;
      f[QVM_POSTERIOR_SD] = s.sd;
      f[QVM_POSTERIOR_MEDIAN] = s.median;
      f[QVM_POSTERIOR_P05] = s.p05;
      f[QVM_POSTERIOR_P95] = s.p95;
      f[QVM_POSTERIOR_RHAT] = s.rhat;
    }
  }
  if (correlation_k_x) *correlation_k_x = p.correlation_k_x;
  if (acceptance_rate) *acceptance_rate = p.acceptance_rate;
  if (converged) *converged = p.converged ? 1 : 0;
  // Kept states over all chains, widened before the product is taken: 4 chains with 500 kept each
  // give 2000.
  if (draws) *draws = static_cast<int64_t>(p.chains) * p.kept_per_chain;
  if (routings) *routings = p.routings;
  if (chains) *chains = p.chains;
  if (iterations) *iterations = p.iterations;
  if (burn_in) *burn_in = p.burn_in;
  if (thin) *thin = p.thin;
}

// Returns the full number of values however few were copied, so a first call with null samples
// gives the size to allocate. With 6000 values and a capacity of 1000, the first 1000 are copied
// and 6000 is returned.
extern "C" QVM_API int64_t qvm_muskingum_posterior_samples(const qvm_muskingum_posterior* posterior,
                                                           double* samples, int64_t capacity) {
  if (posterior == nullptr) return 0;
  const auto& v = posterior->posterior.samples;
  if (samples != nullptr && capacity > 0)
    std::copy_n(v.begin(), std::min<std::size_t>(v.size(), static_cast<std::size_t>(capacity)), samples);
  return static_cast<int64_t>(v.size());
}

extern "C" QVM_API int64_t qvm_muskingum_posterior_band(const qvm_muskingum_posterior* posterior, double* p05,
                                                        double* p50, double* p95, int64_t capacity) {
  if (posterior == nullptr) return 0;
  const auto& p = posterior->posterior;
  // One length serves all three arrays, so band05 and band95 must be at least as long as band50. A
  // capacity of zero or less gives n = 0 and copies nothing.
  const std::size_t n =
      std::min<std::size_t>(p.band50.size(), capacity > 0 ? static_cast<std::size_t>(capacity) : 0);
  if (p05 != nullptr) std::copy_n(p.band05.begin(), n, p05);
  if (p50 != nullptr) std::copy_n(p.band50.begin(), n, p50);
  if (p95 != nullptr) std::copy_n(p.band95.begin(), n, p95);
  return static_cast<int64_t>(p.band50.size());
}
