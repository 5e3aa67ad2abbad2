/*
 * libquorvale-model: the C API of the model layer, for bindings (Python, Fortran). Every part declares
 * its functions in a header of its own, qvm_<part>.h; this header declares what they share.
 */
#ifndef QUORVALE_QVM_H
#define QUORVALE_QVM_H

#if defined(_WIN32) || defined(__CYGWIN__)
#define QVM_API __declspec(dllexport)
#else
#define QVM_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of the model layer, "MAJOR.MINOR.PATCH"; a static text. */
QVM_API const char* qvm_version(void);

#ifdef __cplusplus
}
#endif

#endif
