// MISSINGTOUNDEFINED
//
//   values  in/out  double[n]  every -901.0 or -902.0 becomes the undefined value; n of 0 or less does
//                              nothing
#include "frame/frame.hpp"

namespace quorvale {

void MISSINGTOUNDEFINED(std::span<double> values) noexcept {
  for (double& value : values) {
    if (ISMISSINGVALUE(value)) value = UNDEFINED;
  }
}

}  // namespace quorvale
