/* The public header as strict C99. */
#include "quorvale/quorvale.h"

int quorvale_header_c_compiles(void) {
  return (int)QUORVALE_UNDEFINED_INT == -2147483647 - 1;
}
