// One routing of a whole series by the core's ROUTEMUSKINGUM into a buffer kept between routings, shared
// by the fits of this folder. Each thread keeps its own Router: the core routine holds no state.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "frame/frame.hpp"
#include "routing/routing.hpp"

namespace quorvale::calibrate::detail {

// Message number of the routine's instability warning; 11 and above are errors.
inline constexpr std::int32_t kUnstableMessage = 1;
inline constexpr std::int32_t kFirstErrorMessage = 11;

// One routing of the whole series by the core routine, into a buffer kept between trials.
class Router {
 public:
  Router(std::span<const double> inflow, std::int32_t interval_minutes, std::int32_t reaches,
         double initial_outflow)
      : inflow_(inflow),
        interval_minutes_(interval_minutes),
        reaches_(reaches),
        initial_(static_cast<std::size_t>(reaches), initial_outflow),
        final_(static_cast<std::size_t>(reaches)),
        outflow_(inflow.size()) {}

  // Routes with K and x; false when the routine rejects them. unstable tells whether it warned.
  bool route(double k_hours, double x, bool& unstable, std::string* message) {
    std::array<char, 256> text;
    text.fill(' ');
    std::int32_t status = 0;
    ROUTEMUSKINGUM(interval_minutes_, k_hours, x, reaches_, initial_, final_, inflow_, outflow_, status,
                   Text(text.data(), static_cast<std::int32_t>(text.size())));
    unstable = false;
    if (status == 0) return true;
    std::array<char, 32> routine_name;
    std::int32_t message_number = 0;
    std::int32_t severity = 0;
    DECODEERRORCODE(status, Text(routine_name.data(), static_cast<std::int32_t>(routine_name.size())),
                    message_number, severity);
    if (message != nullptr) {
      std::size_t length = text.size();
      while (length > 0 && text[length - 1] == ' ') --length;
      message->assign(text.data(), length);
    }
    unstable = message_number == kUnstableMessage;
    return message_number < kFirstErrorMessage;
  }

  const std::vector<double>& outflow() const { return outflow_; }

 private:
  std::span<const double> inflow_;
  std::int32_t interval_minutes_;
  std::int32_t reaches_;
  std::vector<double> initial_;
  std::vector<double> final_;
  std::vector<double> outflow_;
};

}  // namespace quorvale::calibrate::detail
