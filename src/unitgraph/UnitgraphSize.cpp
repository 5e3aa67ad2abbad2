// UNITGRAPHSIZE
//
// Estimates, before a unit hydrograph is built, how many ordinates its array should hold.
//
// Arguments, in order:
//   interval_minutes  in   int32   time interval, minutes; > 0 (dt = interval / 60 hours)
//   unitgraph_type    in   text    "CLARK", "SNYDER" or "SCS", upper case; trailing blanks are ignored
//   first_parameter   in   double  CLARK: Tc, hours; SNYDER: Snyder lag tp, hours; SCS: lag, hours
//   second_parameter  in   double  CLARK: R, hours, > 0; SNYDER: Cp; SCS: not used
//   ordinate_count    out  int32   estimated number of ordinates; the undefined integer on failure
//   status_code       out  int32   0, or routine 11 with the message below
//   message           out  text    the message of a report; left as given when nothing is reported
//
// Estimates (whole parts truncate toward zero):
//   CLARK   Nt = Tc / dt + 1 translation ordinates; r = R / dt, at least 0.5; ca = 1 / (r + 0.5),
//           cb = 1 - ca; the linear reservoir decays to 0.5 % after ln 0.005 / ln cb intervals (ln 0.005
//           as the single-precision constant -5.2983174324035645): length = whole part of
//           (-5.2983174324035645 / ln cb + Nt + 2), or of (Nt + 2) when cb <= 0 (r = 0.5, no recession).
//   SNYDER  Tp = dt / 2 + tp, at least dt; c = 18 - 19 Cp, at least 3.25; L = max(17.5 (1 - Cp), Tp c);
//           length = whole part of (L / dt + 2).
//   SCS     Tp = dt / 2 + lag, at least dt; length = whole part of (5 Tp / dt + 1), one fewer than
//           UNITGRAPHSCS makes: its last ordinate lies beyond five times the time to peak and is 0.
//
// Status:
//   message 11, severity 4 — type not "CLARK", "SNYDER" or "SCS". Text "Invalid unitgraph type: " followed
//     directly by the type text.
//   message 12, severity 4 — CLARK with R <= 0 or not a number. Text "Invalid unitgraph storage parameter:
//     <R>".
//   message 13, severity 4 — interval <= 0, or an estimate that is not a finite number from 1 to the largest
//     32-bit integer (parameters that are infinite, not a number, or absurdly large, or a Clark Tc so far
//     below zero that fewer than one ordinate would be estimated, which used to come back as a count of
//     zero or below with status 0). Text "Unitgraph length
//     cannot be estimated: interval = <i>, parameters = <first>, <second>".
#include <cmath>
#include <limits>

#include "unitgraph/unitgraph.hpp"

namespace quorvale {
namespace {

constexpr std::int32_t kInvalidType = 11;
constexpr std::int32_t kInvalidStorage = 12;
constexpr std::int32_t kNoEstimate = 13;
constexpr double kLnHalfPercent = -5.2983174324035645;
constexpr std::string_view kInvalidTypeText = "Invalid unitgraph type: ";

bool is_type(std::string_view type, std::string_view name) noexcept {
  return type.substr(0, trimmed_size(type)) == name;
}

}  // namespace

void UNITGRAPHSIZE(std::int32_t interval_minutes, std::string_view unitgraph_type, double first_parameter,
                   double second_parameter, std::int32_t& ordinate_count, std::int32_t& status_code,
                   Text message) noexcept {
  std::int32_t message_number = 0;
  const double dt = static_cast<double>(interval_minutes) / 60.0;
  double estimate = 0.0;  // the length before its whole part is taken

  if (is_type(unitgraph_type, "CLARK")) {
    const double tc = first_parameter;
    const double storage = second_parameter;
    const double nt = tc / dt + 1.0;
    if (!(storage > 0.0)) {
      message_number = kInvalidStorage;
      message = "Invalid unitgraph storage parameter:";
      APPENDDOUBLETOSTRING(message, storage, " ", message);
    } else {
      double r = storage / dt;
      if (r < 0.5) r = 0.5;
      const double ca = 1.0 / (r + 0.5);
      const double cb = 1.0 - ca;
      estimate = cb <= 0.0 ? nt + 2.0 : kLnHalfPercent / std::log(cb) + nt + 2.0;
    }
  } else if (is_type(unitgraph_type, "SNYDER")) {
    const double lag = first_parameter;
    const double cp = second_parameter;
    double tp = dt / 2.0 + lag;
    if (tp < dt) tp = dt;
    double c = 18.0 - 19.0 * cp;
    if (c < 3.25) c = 3.25;
    const double recession = 17.5 * (1.0 - cp);
    const double peaked = tp * c;
    // Written so that a NaN on either side is carried into the estimate.
    const double length = recession > peaked ? recession : peaked;
    estimate = length / dt + 2.0;
  } else if (is_type(unitgraph_type, "SCS")) {
    double tp = dt / 2.0 + first_parameter;
    if (tp < dt) tp = dt;
    estimate = 5.0 * tp / dt + 1.0;
  } else {
    message_number = kInvalidType;
    message = kInvalidTypeText;
    message.write_from(static_cast<std::int32_t>(kInvalidTypeText.size()), unitgraph_type);
  }

  if (message_number == 0) {
    const double whole = std::trunc(estimate);
    constexpr double kHighest = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    // A length below one ordinate (a Clark Tc far below zero) is no length either.
    if (!(dt > 0.0) || !(whole >= 1.0 && whole <= kHighest)) {
      message_number = kNoEstimate;
      message = "Unitgraph length cannot be estimated: interval =";
      APPENDINTEGERTOSTRING(message, interval_minutes, ", parameters = ", message);
      APPENDDOUBLETOSTRING(message, first_parameter, ", ", message);
      APPENDDOUBLETOSTRING(message, second_parameter, " ", message);
    } else {
      ordinate_count = static_cast<std::int32_t>(whole);
    }
  }
  if (message_number != 0) ordinate_count = UNDEFINED_INT;
  ENCODEERRORCODE(routine::UnitgraphSize, message_number, severity_for_message(message_number), status_code);
}

}  // namespace quorvale
