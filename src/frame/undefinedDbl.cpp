// UNDEFINEDDBL and ISUNDEFINEDDBL: the undefined value -1.0E38 (bit pattern C7D2CED32A16A1B1) and its
// exact-equality test. A NaN is not the undefined value.
#include "frame/frame.hpp"

namespace quorvale {

double UNDEFINEDDBL() noexcept {
  return UNDEFINED;
}

bool ISUNDEFINEDDBL(double value) noexcept {
  return value == UNDEFINED;
}

}  // namespace quorvale
