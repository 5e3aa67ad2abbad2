/*
 * libquorvale-model: ensembles of the event model (docs/ensembles.md). qvm_ensemble_load reads an ensemble
 * file and draws its members; qvm_ensemble_run runs members first..last into a results handle, which can
 * also be filled member by member (qvm_ensemble_member_set: members run elsewhere, on a cluster) and is
 * written by qvm_ensemble_write as the GeoPackage and netCDF files of `quorvale ensemble run`.
 *
 * Statuses, messages, handles and progress follow quorvale/qvm.h. Members are numbered from 1; elements
 * from 0 in the model's order. Values are in the model's unit system.
 */
#ifndef QUORVALE_QVM_ENSEMBLE_H
#define QUORVALE_QVM_ENSEMBLE_H

#include <stddef.h>
#include <stdint.h>

#include "quorvale/qvm.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qvm_ensemble qvm_ensemble;
typedef struct qvm_ensemble_results qvm_ensemble_results;

#define QVM_ENSEMBLE_NOT_RUN 0
#define QVM_ENSEMBLE_COMPUTED 1
#define QVM_ENSEMBLE_FAILED 2

/* Reads and checks the ensemble file and its model, and draws the members. QVM_BAD_INPUT: the message
 * lists every problem as FILE:LINE:COLUMN: text. */
QVM_API qvm_status qvm_ensemble_load(const char* path, qvm_ensemble** out, char* message,
                                     size_t message_size);
QVM_API void qvm_ensemble_free(qvm_ensemble* ensemble);

QVM_API int64_t qvm_ensemble_member_count(const qvm_ensemble* ensemble);
QVM_API int64_t qvm_ensemble_element_count(const qvm_ensemble* ensemble);
QVM_API const char* qvm_ensemble_element_name(const qvm_ensemble* ensemble, int64_t element);
/* The elements whose outflow of every member is kept ([results] hydrographs), and the run's grid. */
QVM_API int64_t qvm_ensemble_hydrograph_count(const qvm_ensemble* ensemble);
QVM_API const char* qvm_ensemble_hydrograph_element(const qvm_ensemble* ensemble, int64_t index);
QVM_API int64_t qvm_ensemble_ordinate_count(const qvm_ensemble* ensemble);
QVM_API int64_t qvm_ensemble_start_time(const qvm_ensemble* ensemble); /* seconds since 1970 */
QVM_API int64_t qvm_ensemble_interval_minutes(const qvm_ensemble* ensemble);

/* Results with every member not run. */
QVM_API qvm_status qvm_ensemble_results_new(const qvm_ensemble* ensemble, qvm_ensemble_results** out,
                                            char* message, size_t message_size);
QVM_API void qvm_ensemble_results_free(qvm_ensemble_results* results);

/* Runs members first..last (0, 0: all) on `threads` threads (0: every core), one member per thread, into
 * results. The progress callback (NULL: none; stage "members") is called on this thread after each member;
 * a non-zero return stops the run (QVM_CANCELLED: the members done are kept, the others stay not run).
 * QVM_FAILED: some members failed; the message names them, one per line, "member K: text". */
QVM_API qvm_status qvm_ensemble_run(const qvm_ensemble* ensemble, int64_t first, int64_t last,
                                    int64_t threads, qvm_progress_fn progress, void* progress_data,
                                    qvm_ensemble_results* results, char* message, size_t message_size);

QVM_API int32_t qvm_ensemble_member_status(const qvm_ensemble_results* results, int64_t member);
QVM_API const char* qvm_ensemble_member_error(const qvm_ensemble_results* results, int64_t member);
/* Copies member's per-element peak flow, time of peak (seconds since 1970) and volume (element_count each;
 * NaN / 0 where not computed), its hydrographs (hydrograph_count x ordinate_count, row-major; NULL to skip)
 * and its wall time in seconds (NULL to skip). */
QVM_API qvm_status qvm_ensemble_member_get(const qvm_ensemble_results* results, int64_t member, double* peak,
                                           int64_t* time_of_peak, double* volume, double* hydrographs,
                                           double* seconds, char* message, size_t message_size);
/* Puts a member computed elsewhere into results (the arrays as qvm_ensemble_member_get's). */
QVM_API qvm_status qvm_ensemble_member_set(qvm_ensemble_results* results, int64_t member, int32_t status,
                                           const char* error, const double* peak, const int64_t* time_of_peak,
                                           const double* volume, const double* hydrographs, double seconds,
                                           char* message, size_t message_size);

/* Writes the results GeoPackage (gpkg_path) and, when netcdf_path is not NULL, the netCDF file. */
QVM_API qvm_status qvm_ensemble_write(const qvm_ensemble_results* results, const char* gpkg_path,
                                      const char* netcdf_path, char* message, size_t message_size);

#ifdef __cplusplus
}
#endif

#endif
