/*
 * libquorvale-model: the C API of the model layer, for bindings (Python, Fortran). Every part declares
 * its functions in a header of its own, qvm_<part>.h; this header declares what they share: the status
 * every fallible call returns and the progress callback long calls take. The rules every qvm_ header
 * follows are written down in model/README.md ("The C API").
 */
#ifndef QUORVALE_QVM_H
#define QUORVALE_QVM_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) || defined(__CYGWIN__)
#define QVM_API __declspec(dllexport)
#else
#define QVM_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What every fallible qvm_ call returns. Its last two parameters are always `char* message,
 * size_t message_size`: the caller's buffer, always terminated, cut to fit; NULL or 0 when the caller
 * wants no text. */
typedef int32_t qvm_status;

#define QVM_OK 0        /* done */
#define QVM_WARNING 1   /* done; the message holds the warnings */
#define QVM_BAD_INPUT 2 /* nothing was done; the message lists every problem with its place */
#define QVM_FAILED 3    /* a computation failed; the message names where; what was computed is kept */
#define QVM_CANCELLED 4 /* the progress callback asked to stop */
#define QVM_NO_MEMORY 5 /* memory ran out */

/* Progress of a long call: `done` of `total` units of the work named by `stage` (a static text, e.g.
 * "routing"). Called one call at a time, but possibly from a worker thread of the call. A non-zero
 * return asks the call to stop; it then returns QVM_CANCELLED. */
typedef int32_t (*qvm_progress_fn)(void* user_data, int64_t done, int64_t total, const char* stage);

/* The version of the model layer, "MAJOR.MINOR.PATCH"; a static text. */
QVM_API const char* qvm_version(void);

#ifdef __cplusplus
}
#endif

#endif
