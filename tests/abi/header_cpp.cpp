// The public header as C++.
#include "quorvale/quorvale.h"

int quorvale_header_cpp_compiles() {
  return QUORVALE_UNDEFINED == -1.0E38 ? 1 : 0;
}
