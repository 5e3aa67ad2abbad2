/*
 * Gives callers from C the model's version text, QUORVALE_MODEL_VERSION.
 */
#include "quorvale/qvm.h"

extern "C" QVM_API const char* qvm_version(void) {
  return QUORVALE_MODEL_VERSION;
}
