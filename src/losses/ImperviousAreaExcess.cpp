// IMPERVIOUSAREAEXCESS
//
// Blends the excess of the pervious part of a subbasin with the precipitation that falls on its impervious
// part, which all runs off: excess = r x precipitation + (1 - r) x pervious excess.
//
// Arguments, in order:
//   impervious_ratio  in      double     r, fraction of the subbasin area that is impervious; 0 to 1
//                                        inclusive
//   precipitation     in      double[n]  incremental precipitation depth per interval (any depth unit)
//   excess            in/out  double[n]  in: excess of the pervious area; out: excess of the whole subbasin
//                                        (same depth unit). Where the precipitation is undefined the excess
//                                        is left as it came in.
//   status_code       out     int32      0, or routine 4 with the message below
//   message           out     text       the message of a report; left as given when nothing is reported
//
// Status:
//   message 15, severity 4 — r below 0, above 1 or not a number: every excess value is undefined. Text
//     "Invalid value for impervious area ratio: <r>".
// With n < 1 nothing is read or written; an invalid ratio is reported all the same.
#include "losses/losses.hpp"

namespace quorvale {
namespace {
constexpr std::int32_t kInvalidRatio = 15;
}  // namespace

void impervious_area_report(double impervious_ratio, std::span<double> excess, std::int32_t& status_code,
                            Text message) noexcept {
  std::int32_t message_number = 0;
  if (!impervious_ratio_valid(impervious_ratio)) {
    message_number = kInvalidRatio;
    message = "Invalid value for impervious area ratio:";
    APPENDDOUBLETOSTRING(message, impervious_ratio, " ", message);
    for (double& value : excess) value = UNDEFINED;
  }
  ENCODEERRORCODE(routine::ImperviousAreaExcess, message_number, severity_for_message(message_number),
                  status_code);
}

void IMPERVIOUSAREAEXCESS(double impervious_ratio, std::span<const double> precipitation,
                          std::span<double> excess, std::int32_t& status_code, Text message) noexcept {
  if (impervious_ratio_valid(impervious_ratio)) {
    const ImperviousBlend blend(impervious_ratio);
    const std::size_t n = excess.size() < precipitation.size() ? excess.size() : precipitation.size();
    for (std::size_t i = 0; i < n; ++i) excess[i] = blend(precipitation[i], excess[i]);
  }
  impervious_area_report(impervious_ratio, excess, status_code, message);
}

}  // namespace quorvale
