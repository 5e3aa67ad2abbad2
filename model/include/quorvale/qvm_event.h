/*
 * libquorvale-model: the watershed event model (docs/model-file.md). qvm_event_load reads and checks a model
 * file; qvm_event_run runs it with options (threads, the series kept and written, a progress callback that
 * can cancel) and, when asked, writes the results GeoPackage; the results are then read through their
 * handle: each element's summary row and series, in the model's unit system, as the GeoPackage holds them.
 *
 * Statuses, messages, handles and progress follow quorvale/qvm.h. Element and quantity indices are 0-based;
 * elements are in the order of the model file, kind by kind. Texts returned as `const char*` belong to the
 * handle and live as long as it does.
 */
#ifndef QUORVALE_QVM_EVENT_H
#define QUORVALE_QVM_EVENT_H

#include <stddef.h>
#include <stdint.h>

#include "quorvale/qvm.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qvm_event_model qvm_event_model;
typedef struct qvm_event_problems qvm_event_problems;
typedef struct qvm_event_results qvm_event_results;

/* ---- The model file ---------------------------------------------------------------------------------- */

/* Reads and checks the model file at path (and the data files it names). QVM_OK: *out is the model;
 * QVM_BAD_INPUT: *out is NULL and the message lists every problem, one per line, as FILE:LINE:COLUMN: text. */
QVM_API qvm_status qvm_event_load(const char* path, qvm_event_model** out, char* message,
                                  size_t message_size);
QVM_API void qvm_event_model_free(qvm_event_model* model);

/* Checks the model file at path and gives its problems one by one with their places: QVM_OK with an empty
 * list when the model is valid, QVM_BAD_INPUT with the list (and the message as qvm_event_load's) when not.
 * *out is set in both cases (NULL only on QVM_NO_MEMORY). */
QVM_API qvm_status qvm_event_check(const char* path, qvm_event_problems** out, char* message,
                                   size_t message_size);
QVM_API int64_t qvm_event_problem_count(const qvm_event_problems* problems);
/* The file the problem is in, its line and column (1-based; 0 when the problem has no place in the file),
 * the dotted TOML key it is at ("reach.WestChannel.x"; "" when none) and what to change. NULL / -1 when
 * index is out of range. */
QVM_API const char* qvm_event_problem_file(const qvm_event_problems* problems, int64_t index);
QVM_API int64_t qvm_event_problem_line(const qvm_event_problems* problems, int64_t index);
QVM_API int64_t qvm_event_problem_column(const qvm_event_problems* problems, int64_t index);
QVM_API const char* qvm_event_problem_key(const qvm_event_problems* problems, int64_t index);
QVM_API const char* qvm_event_problem_message(const qvm_event_problems* problems, int64_t index);
QVM_API void qvm_event_problems_free(qvm_event_problems* problems);

QVM_API int64_t qvm_event_element_count(const qvm_event_model* model);
/* The element's name and kind ("subbasin", "reach", "reservoir", "junction", "source"); NULL out of range. */
QVM_API const char* qvm_event_element_name(const qvm_event_model* model, int64_t element);
QVM_API const char* qvm_event_element_kind(const qvm_event_model* model, int64_t element);
/* The element's downstream element's index, -1 at an outlet, -2 out of range. */
QVM_API int64_t qvm_event_element_downstream(const qvm_event_model* model, int64_t element);
/* The run's grid: ordinates, their interval in minutes and the first one's time, seconds since
 * 1970-01-01T00:00:00 (the model's clock; no time zone). */
QVM_API int64_t qvm_event_ordinate_count(const qvm_event_model* model);
QVM_API int64_t qvm_event_interval_minutes(const qvm_event_model* model);
QVM_API int64_t qvm_event_start_time(const qvm_event_model* model);
/* "SI" or "US": the unit system of every value the results give back. */
QVM_API const char* qvm_event_unit_system(const qvm_event_model* model);

/* ---- Running ----------------------------------------------------------------------------------------- */

/* Series kept in the results and written to the GeoPackage. */
#define QVM_EVENT_SERIES_ALL 0     /* every element's */
#define QVM_EVENT_SERIES_OUTLETS 1 /* the outlets' and those of the elements with observed flow */
#define QVM_EVENT_SERIES_NONE 2    /* none: the summary alone */

typedef struct qvm_event_run_options {
  int64_t threads;          /* 0: every core; the results do not depend on it */
  int32_t series;           /* QVM_EVENT_SERIES_... */
  const char* output;       /* the results GeoPackage to write, or NULL for none */
  qvm_progress_fn progress; /* NULL: none; called after each element with stage "elements" */
  void* progress_data;
} qvm_event_run_options;

/* Fills the defaults: every core, every series, no file, no progress. */
QVM_API void qvm_event_run_options_init(qvm_event_run_options* options);

/* Runs the model (options NULL: the defaults). *out receives the results in every case but QVM_BAD_INPUT
 * and QVM_NO_MEMORY.
 *   QVM_OK        every element computed; the GeoPackage, when asked for, is written.
 *   QVM_WARNING   the same, with warnings: the message lists them, one per line, "element: text".
 *   QVM_FAILED    a storm or an element failed (the elements below it are not computed); the message names
 *                 each, one per line as "storm 'S': text" or "kind 'Name': text". The rest was computed and
 *                 written: an existing file at options->output is kept and the results go to
 *                 "<stem>.partial.gpkg" beside it (qvm_event_results_written says where). Also returned when
 *                 the GeoPackage cannot be written; the message then names the file.
 *   QVM_CANCELLED the progress callback returned non-zero: the elements computed until then are in the
 *                 results, the others are "not computed"; no file is written.
 *   QVM_BAD_INPUT no model, or options out of range; nothing was run. */
QVM_API qvm_status qvm_event_run(const qvm_event_model* model, const qvm_event_run_options* options,
                                 qvm_event_results** out, char* message, size_t message_size);
QVM_API void qvm_event_results_free(qvm_event_results* results);

/* The GeoPackage written ("" when none was). */
QVM_API const char* qvm_event_results_written(const qvm_event_results* results);

/* ---- Results ----------------------------------------------------------------------------------------- */

#define QVM_EVENT_COMPUTED 0
#define QVM_EVENT_ELEMENT_FAILED 1
#define QVM_EVENT_NOT_COMPUTED 2

/* One element's row of the summary, in the model's unit system (SI: km2, m3/s, 1000 m3, mm; US: mi2, cfs,
 * acre-ft, in); NaN where the GeoPackage's summary table holds NULL. */
typedef struct qvm_event_summary {
  int32_t status; /* QVM_EVENT_COMPUTED, _ELEMENT_FAILED, _NOT_COMPUTED */
  double drainage_area;
  double peak_flow;
  int64_t time_of_peak; /* seconds since 1970-01-01T00:00:00; valid when peak_flow is not NaN */
  double volume;
  double depth;
  double precipitation;
  double excess;
  double nash_sutcliffe;
  double kling_gupta;
  double peak_error_percent;
  double volume_error_percent;
  int64_t warning_count;
} qvm_event_summary;

/* The element's summary; QVM_BAD_INPUT when element is out of range. */
QVM_API qvm_status qvm_event_results_summary(const qvm_event_results* results, int64_t element,
                                             qvm_event_summary* summary, char* message, size_t message_size);
/* Why the element was not computed ("" when it was), and its warnings; NULL out of range. */
QVM_API const char* qvm_event_results_error(const qvm_event_results* results, int64_t element);
QVM_API const char* qvm_event_results_warning(const qvm_event_results* results, int64_t element,
                                              int64_t warning);

/* The quantities the results hold for an element ("precipitation", "excess", "direct runoff", "baseflow",
 * "inflow", "outflow", "storage", "observed", as the element has them) and each one's unit. */
QVM_API int64_t qvm_event_results_quantity_count(const qvm_event_results* results, int64_t element);
QVM_API const char* qvm_event_results_quantity_name(const qvm_event_results* results, int64_t element,
                                                    int64_t quantity);
QVM_API const char* qvm_event_results_quantity_unit(const qvm_event_results* results, int64_t element,
                                                    int64_t quantity);
/* Copies the element's quantity, one value per ordinate of the run's grid (undefined ordinates as NaN),
 * into values[0 .. size-1]; size must be qvm_event_ordinate_count. QVM_BAD_INPUT when the element has no
 * such quantity in the results or size is wrong. */
QVM_API qvm_status qvm_event_results_series(const qvm_event_results* results, int64_t element,
                                            const char* quantity, double* values, int64_t size, char* message,
                                            size_t message_size);

#ifdef __cplusplus
}
#endif

#endif
