/*
 * libquorvale-model: the watershed event model. A model file is read and checked by qvm_event_load and run
 * by qvm_event_run, which writes the results GeoPackage. Messages are written into the caller's buffer,
 * cut to its size and always terminated.
 */
#ifndef QUORVALE_QVM_EVENT_H
#define QUORVALE_QVM_EVENT_H

#include <stddef.h>

#include "quorvale/qvm.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qvm_event_model qvm_event_model;

/* Results of qvm_event_load and qvm_event_run, the exit codes of `quorvale run`. */
#define QVM_EVENT_OK 0
#define QVM_EVENT_BAD_INPUT 1      /* a bad model or data file, or results that cannot be written */
#define QVM_EVENT_ELEMENT_FAILED 2 /* a library error stopped an element; the rest was computed and written */

/* Reads and checks the model file at path. On success *model receives a handle to free with
 * qvm_event_free; otherwise *model is NULL and message holds every problem, one per line. */
QVM_API int qvm_event_load(const char* path, qvm_event_model** model, char* message, size_t message_size);

/* The number of elements of a loaded model. */
QVM_API size_t qvm_event_element_count(const qvm_event_model* model);

/* Runs the model on `threads` threads (0: all) and writes the results GeoPackage to gpkg_path, replaced only
 * when complete. When an element fails (result 2) an existing file at gpkg_path is kept and the results go to
 * "<stem>.partial.gpkg" beside it; message then names the failed elements, one per line. */
QVM_API int qvm_event_run(const qvm_event_model* model, int threads, const char* gpkg_path, char* message,
                          size_t message_size);

QVM_API void qvm_event_free(qvm_event_model* model);

#ifdef __cplusplus
}
#endif

#endif
