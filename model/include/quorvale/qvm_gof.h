/*
 * libquorvale-model: goodness of fit of a simulated hydrograph to an observed one.
 *
 * Every statistic is taken over the paired ordinates: those where both series hold a value (not the
 * undefined value -1.0E38, not NaN, not an infinity). A statistic that cannot be formed is reported
 * through its `defined` flag (0), never as a NaN; its value slot then holds QVM_GOF_NO_VALUE.
 * Definitions and references: docs/goodness-of-fit.md.
 */
#ifndef QUORVALE_QVM_GOF_H
#define QUORVALE_QVM_GOF_H

#include <stdint.h>

#include "quorvale/qvm.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Slots of the values and defined arrays of qvm_goodness_of_fit. */
enum qvm_gof_statistic {
  QVM_GOF_NSE = 0,                         /* Nash-Sutcliffe efficiency */
  QVM_GOF_KGE = 1,                         /* Kling-Gupta efficiency, 2009 form */
  QVM_GOF_KGE_R = 2,                       /* its linear correlation r */
  QVM_GOF_KGE_ALPHA = 3,                   /* its variability ratio sd(sim) / sd(obs) */
  QVM_GOF_KGE_BETA = 4,                    /* its bias ratio mean(sim) / mean(obs) */
  QVM_GOF_RMSE = 5,                        /* root-mean-square error, flow unit */
  QVM_GOF_PERCENT_BIAS = 6,                /* 100 sum(sim - obs) / sum(obs): volume error, percent */
  QVM_GOF_PEAK_FLOW_ERROR_PERCENT = 7,     /* 100 (peak sim - peak obs) / peak obs */
  QVM_GOF_PEAK_TIMING_ERROR_INTERVALS = 8, /* index of sim peak - index of obs peak, ordinate intervals */
  QVM_GOF_PEAK_SIMULATED = 9,              /* largest paired simulated value */
  QVM_GOF_PEAK_OBSERVED = 10,              /* largest paired observed value */
  QVM_GOF_PEAK_SIMULATED_INDEX = 11,       /* its 0-based ordinate (the first of equal largest values) */
  QVM_GOF_PEAK_OBSERVED_INDEX = 12,
  QVM_GOF_KGE_2012 = 13,       /* Kling-Gupta efficiency, 2012 form (KGE'): not the same number as KGE */
  QVM_GOF_KGE_2012_GAMMA = 14, /* its variability ratio of the coefficients of variation */
  QVM_GOF_STATISTIC_COUNT = 15
};

/* What a value slot holds when its statistic is not defined: the undefined value of the core library. */
#define QVM_GOF_NO_VALUE (-1.0E38)

/*
 * The statistics of simulated[0..simulated_count) against observed[0..observed_count), ordinate by
 * ordinate (ordinates beyond the shorter series are unpaired). values and defined have
 * QVM_GOF_STATISTIC_COUNT elements each; paired_count and skipped_count (either may be null) receive the
 * number of paired ordinates and of the longer series' ordinates left out. Returns QVM_OK, or
 * QVM_BAD_INPUT for a null array with a non-zero length or a negative length (then nothing is written but
 * the message).
 */
QVM_API qvm_status qvm_goodness_of_fit(const double* simulated, int64_t simulated_count,
                                       const double* observed, int64_t observed_count, double* values,
                                       int32_t* defined, int64_t* paired_count, int64_t* skipped_count,
                                       char* message, size_t message_size);

/* The name of a statistic as the command line's JSON and the Python package spell it ("nse", "kge", ...),
 * a static text; null for a slot outside 0 to QVM_GOF_STATISTIC_COUNT - 1. */
QVM_API const char* qvm_gof_statistic_name(int32_t statistic);

#ifdef __cplusplus
}
#endif

#endif
