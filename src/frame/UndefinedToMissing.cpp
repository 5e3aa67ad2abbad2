// UNDEFINEDTOMISSING
//
//   values  in/out  double[n]  every undefined value becomes -901.0 (never -902.0); n of 0 or less does
//                              nothing
#include "frame/frame.hpp"

namespace quorvale {

void UNDEFINEDTOMISSING(std::span<double> values) noexcept {
  for (double& value : values) {
    if (ISUNDEFINEDDBL(value)) value = MISSING_901;
  }
}

}  // namespace quorvale
