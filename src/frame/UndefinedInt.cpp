// UNDEFINEDINT: the undefined integer, the smallest 32-bit signed integer.
#include "frame/frame.hpp"

namespace quorvale {

std::int32_t UNDEFINEDINT() noexcept {
  return UNDEFINED_INT;
}

}  // namespace quorvale
