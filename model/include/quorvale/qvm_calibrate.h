/*
 * libquorvale-model: fit of the Muskingum K and x (and optionally the number of sub-reaches) to an
 * observed hydrograph, by a deterministic bounded search over the parameters the core's Muskingum
 * routine routes without an instability warning (unless unstable parameters are allowed).
 *
 * A fit is an opaque handle: qvm_calibrate_fit_muskingum runs it and returns the handle, the accessors
 * read it, qvm_muskingum_fit_free releases it. Texts returned by the accessors live as long as the handle.
 */
#ifndef QUORVALE_QVM_CALIBRATE_H
#define QUORVALE_QVM_CALIBRATE_H

#include <stdint.h>

#include "quorvale/qvm.h"
#include "quorvale/qvm_gof.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QVM_OBJECTIVE_SSE 0 /* minimise the sum of squared errors */
#define QVM_OBJECTIVE_KGE 1 /* maximise the Kling-Gupta efficiency */

typedef struct qvm_muskingum_fit_options {
  int32_t interval_minutes; /* minutes between ordinates; > 0 */
  int32_t reaches;          /* number of sub-reaches fitted for; >= 1 (default 1) */
  int32_t max_reaches;      /* > 0: fit every number of sub-reaches 1..max_reaches, keep the best */
  int32_t objective;        /* QVM_OBJECTIVE_SSE (default) or QVM_OBJECTIVE_KGE */
  int32_t allow_unstable;   /* non-zero: search parameters the routine warns about too */
  int32_t max_routings;     /* routings per number of sub-reaches; >= 20 (default 300) */
  double k_min_hours;       /* lower bound of K, hours; 0: the default */
  double k_max_hours;       /* upper bound of K, hours; 0: the default (the record length) */
  double initial_outflow;   /* outflow of every sub-reach at the first ordinate; QVM_GOF_NO_VALUE: the
                               first inflow (default) */
} qvm_muskingum_fit_options;

/* Fills options with the defaults (interval 0: the caller must set it). */
QVM_API void qvm_muskingum_fit_options_init(qvm_muskingum_fit_options* options);

typedef struct qvm_muskingum_fit qvm_muskingum_fit;

/* Fits K and x to observed[0..count) from inflow[0..count), both at options->interval_minutes (observed
 * ordinates holding QVM_GOF_NO_VALUE or NaN are left out). progress (may be NULL) is called after every
 * routing with the routings done and the budget, stage "routing"; a non-zero return stops the fit.
 * Returns QVM_OK; QVM_WARNING when the routine warned of instability at the fitted parameters (the
 * warning is in the message); QVM_CANCELLED when progress stopped it (*fit then holds the best parameters
 * so far); QVM_BAD_INPUT (the message says which input and what to change) or QVM_NO_MEMORY, *fit then
 * NULL. */
QVM_API qvm_status qvm_calibrate_fit_muskingum(const double* inflow, const double* observed, int64_t count,
                                               const qvm_muskingum_fit_options* options,
                                               qvm_progress_fn progress, void* user_data,
                                               qvm_muskingum_fit** fit, char* message, size_t message_size);

QVM_API void qvm_muskingum_fit_free(qvm_muskingum_fit* fit);

/* The routine's instability warning for the fitted parameters; "" when it gave none. */
QVM_API const char* qvm_muskingum_fit_warning(const qvm_muskingum_fit* fit);

/* The edges of the search the fit ended on, comma-separated names in this order: stability_k (K at its
 * smallest stable value, 2 (K/N) (1 - x) = dt), stability_x (2 (K/N) x = dt), x_min, x_max, k_min, k_max
 * (the bounds of K), routing_budget (max_routings ran out first); "" when it ended inside. */
QVM_API const char* qvm_muskingum_fit_at_bound(const qvm_muskingum_fit* fit);
/* The same in words, with what to change named as the Python keywords; "" when none. */
QVM_API const char* qvm_muskingum_fit_at_bound_text(const qvm_muskingum_fit* fit);

/* The fitted parameters, the objective at them (sum of squared errors or KGE), the routings used and
 * whether the routine warned of instability. Any pointer may be null. */
QVM_API void qvm_muskingum_fit_parameters(const qvm_muskingum_fit* fit, double* k_hours, double* x,
                                          int64_t* reaches, double* objective_value, int64_t* routings,
                                          int32_t* unstable);

/* The goodness of fit of the routed flow, as qvm_goodness_of_fit reports it. */
QVM_API void qvm_muskingum_fit_statistics(const qvm_muskingum_fit* fit, double* values, int32_t* defined,
                                          int64_t* paired_count, int64_t* skipped_count);

/* Copies the routed flow into routed[0..capacity); returns the number of ordinates it has, which may
 * exceed capacity. */
QVM_API int64_t qvm_muskingum_fit_routed(const qvm_muskingum_fit* fit, double* routed, int64_t capacity);

#ifdef __cplusplus
}
#endif

#endif
