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

/*
 * The Bayesian fit: the posterior of K, x and the error model's sigma0, sigma1 and phi (the error of the
 * routed flow has the sd sigma0 + sigma1 x routed flow, its standardised form an AR(1) of coefficient
 * phi) by adaptive Metropolis chains started at the least-squares fit; docs/calibration-uncertainty.md.
 * The same seed gives the same result on any number of threads.
 */
typedef struct qvm_muskingum_bayes_options {
  int32_t chains;       /* >= 2 (default 4) */
  int32_t iterations;   /* per chain, burn-in included; >= 100 (default 5000) */
  int32_t burn_in;      /* per chain; < 0: half the iterations (default) */
  int32_t thin;         /* keep every thin-th state after the burn-in; >= 1 (default 5) */
  int32_t threads;      /* 0: the hardware's, at most one per chain (default) */
  int32_t band_samples; /* posterior draws routed for the band (default 400) */
  uint64_t seed;        /* default 1 */
} qvm_muskingum_bayes_options;

QVM_API void qvm_muskingum_bayes_options_init(qvm_muskingum_bayes_options* options);

typedef struct qvm_muskingum_posterior qvm_muskingum_posterior;

/* The parameters of the posterior in the order of its samples and summary. */
#define QVM_POSTERIOR_K_HOURS 0
#define QVM_POSTERIOR_X 1
#define QVM_POSTERIOR_SIGMA0 2
#define QVM_POSTERIOR_SIGMA1 3
#define QVM_POSTERIOR_PHI 4
#define QVM_POSTERIOR_PARAMETERS 5
/* The figures of each parameter in the summary, in this order. */
#define QVM_POSTERIOR_MEAN 0
#define QVM_POSTERIOR_SD 1
#define QVM_POSTERIOR_MEDIAN 2
#define QVM_POSTERIOR_P05 3
#define QVM_POSTERIOR_P95 4
#define QVM_POSTERIOR_RHAT 5
#define QVM_POSTERIOR_FIGURES 6

/* Samples the posterior for a given number of sub-reaches (fit_options->max_reaches must be 0; the
 * objective is ignored). progress (may be NULL) gets the routings done and the most expected, stage
 * "sampling", from the calling thread; non-zero stops it (QVM_CANCELLED, *posterior NULL). Returns QVM_OK;
 * QVM_WARNING when the chains have not converged (an R-hat above 1.1: the message says so and the figures
 * are not to be trusted); QVM_BAD_INPUT or QVM_NO_MEMORY with *posterior NULL. */
QVM_API qvm_status qvm_calibrate_muskingum_posterior(
    const double* inflow, const double* observed, int64_t count, const qvm_muskingum_fit_options* fit_options,
    const qvm_muskingum_bayes_options* options, qvm_progress_fn progress, void* user_data,
    qvm_muskingum_posterior** posterior, char* message, size_t message_size);

QVM_API void qvm_muskingum_posterior_free(qvm_muskingum_posterior* posterior);

/* figures[QVM_POSTERIOR_FIGURES * parameter + figure]; the correlation of K and x over the draws, the
 * acceptance rate after the burn-in, whether every R-hat is at most 1.1, the draws kept, the routings
 * used, and the chains, iterations, burn-in and thinning. Any pointer may be null. */
QVM_API void qvm_muskingum_posterior_summary(const qvm_muskingum_posterior* posterior, double* figures,
                                             double* correlation_k_x, double* acceptance_rate,
                                             int32_t* converged, int64_t* draws, int64_t* routings,
                                             int64_t* chains, int64_t* iterations, int64_t* burn_in,
                                             int64_t* thin);

/* Copies the draws, QVM_POSTERIOR_PARAMETERS values each, chain after chain, into samples[0..capacity);
 * returns the number of values there are (draws x QVM_POSTERIOR_PARAMETERS). */
QVM_API int64_t qvm_muskingum_posterior_samples(const qvm_muskingum_posterior* posterior, double* samples,
                                                int64_t capacity);

/* Copies the 5, 50 and 95 % band of the routed flow into p05, p50, p95 [0..capacity) (any may be null);
 * returns the number of ordinates. */
QVM_API int64_t qvm_muskingum_posterior_band(const qvm_muskingum_posterior* posterior, double* p05,
                                             double* p50, double* p95, int64_t capacity);

/*
 * A chain of reaches, fitted reach by reach (docs/calibration-uncertainty.md, "Chains of reaches"):
 * inflow[0..count) at the upstream gauge; observed[r * count + i] at the downstream gauge of reach r
 * (r < reach_count); sub_reaches[r]; tributary t (t < tributary_count) joins at the upstream end of reach
 * tributary_reach[t] (0-based) with the flow tributary_flow[t * count + i] and, when areas are given, the
 * area tributary_area[t]; areas (NULL, or reach_count + 1 values: the upstream gauge and each downstream
 * gauge) scale the ungauged local inflow, else it comes from the difference of volumes. options gives the
 * interval, objective, allow_unstable, bounds of K, routing budget and initial outflow of every reach.
 * results[r * QVM_CHAIN_FIGURES + figure] receives the figures below (a statistic that cannot be formed
 * holds QVM_GOF_NO_VALUE). Returns QVM_OK, or QVM_BAD_INPUT / QVM_NO_MEMORY with nothing written.
 */
#define QVM_CHAIN_K_HOURS 0
#define QVM_CHAIN_X 1
#define QVM_CHAIN_SUB_REACHES 2
#define QVM_CHAIN_LOCAL_FACTOR 3 /* f: the local inflow is f times the gauged inflow */
#define QVM_CHAIN_NSE 4          /* of the reach's fit against its gauge */
#define QVM_CHAIN_KGE 5
#define QVM_CHAIN_KGE_2012 6
#define QVM_CHAIN_RMSE 7
#define QVM_CHAIN_CHAIN_NSE 8 /* of the whole chain routed from the top, at this reach's gauge */
#define QVM_CHAIN_CHAIN_KGE 9
#define QVM_CHAIN_CHAIN_KGE_2012 10
#define QVM_CHAIN_CHAIN_RMSE 11
#define QVM_CHAIN_ROUTINGS 12
#define QVM_CHAIN_FIGURES 13

QVM_API qvm_status qvm_calibrate_muskingum_chain(const double* inflow, int64_t count, int64_t reach_count,
                                                 const double* observed, const int32_t* sub_reaches,
                                                 int64_t tributary_count, const int64_t* tributary_reach,
                                                 const double* tributary_flow, const double* tributary_area,
                                                 const double* areas,
                                                 const qvm_muskingum_fit_options* options, double* results,
                                                 char* message, size_t message_size);

#ifdef __cplusplus
}
#endif

#endif
