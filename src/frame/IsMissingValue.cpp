// ISMISSINGVALUE: true for either missing-value code, -901.0 or -902.0, by exact equality.
#include "frame/frame.hpp"

namespace quorvale {

bool ISMISSINGVALUE(double value) noexcept {
  return value == MISSING_901 || value == MISSING_902;
}

}  // namespace quorvale
