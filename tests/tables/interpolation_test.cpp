// Table look-ups: straight-line, extrapolating and log-log interpolation, and the line through two points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/guarded.hpp"
#include "tables/tables.hpp"

namespace quorvale {
namespace {

using test::Guarded;
using test::GuardedText;
using test::padded;

// Compares look-up results with chords and powers worked out by hand. The span-based look-ups go
// through run_lookup, which copies table, values and message into guarded storage, calls the
// routine and hands back values, status and trimmed text; run_loglog does the same for the routine
// that takes one x. Expected statuses are built by error_code from a routine number (25 linear, 26
// extrapolating, 27 log-log) and a message number, with message 0 in a case meaning success and
// status 0. Later groups cover repeated x, tiny tables, undefined values, NaN and the order of the
// values.
constexpr double U = UNDEFINED;
constexpr std::int32_t kMessageLength = 120;

// Packs both numbers into one status: 25 and 11 give 25 x 512 + 11 x 8 + 4 = 12892. The message
// number must stay below 64, or it would run into the routine number.
constexpr std::int32_t error_code(std::int32_t routine_number, std::int32_t message_number) {
  return routine_number * 512 + message_number * 8 + 4;
}

using LookupFn = void (*)(std::span<const double>, std::span<const double>, std::span<const double>,
                          std::span<double>, std::int32_t&, Text);

// The status starts at -1, which is neither 0 nor a value error_code gives here, so a look-up that
// forgets to set it fails the comparison.
struct LookupResult {
  std::vector<double> y;
  std::int32_t status = -1;
  std::string message;  // trimmed
};

// Runs a look-up with guarded result and message storage and checks that nothing outside was written.
LookupResult run_lookup(LookupFn fn, const std::vector<double>& tx, const std::vector<double>& ty,
                        const std::vector<double>& xs, std::string_view initial_message = {}) {
  Guarded<double> table_x(tx.size());
  Guarded<double> table_y(ty.size());
  for (std::size_t i = 0; i < tx.size(); ++i) table_x[i] = tx[i];
  for (std::size_t i = 0; i < ty.size(); ++i) table_y[i] = ty[i];
  Guarded<double> x_values(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) x_values[i] = xs[i];
  // The fill differs from the results listed in the small cases, so a slot the look-up skips shows
  // up as a wrong value rather than passing by chance.
  Guarded<double> y_values(xs.size(), 123.25);
  GuardedText message(kMessageLength, initial_message);
  LookupResult result;
  fn({table_x.data(), tx.size()}, {table_y.data(), ty.size()}, {x_values.data(), xs.size()},
     {y_values.data(), xs.size()}, result.status, Text(message.data(), message.length()));
  // EXPECT is needed here: the ASSERT forms return without a value and do not compile in a
  // function that returns a result.
  EXPECT_TRUE(y_values.guards_intact());
  EXPECT_TRUE(message.guards_intact());
  EXPECT_TRUE(table_x.guards_intact() && table_y.guards_intact() && x_values.guards_intact());
  EXPECT_EQ(x_values.values(), xs) << "the values looked up were changed";
  result.y = y_values.values();
  // Trimming lets cases compare with plain literals. The blank padding itself is checked in
  // FullMessageTextIsBlankPadded.
  result.message = message.trimmed();
  return result;
}

// y = x^2 sampled unevenly: every segment has its own slope.
const std::vector<double> kCurveX = {0.0, 1.0, 2.0, 4.0, 7.0};
// The segment slopes are 1, 3, 6 and 11, so a search that stops in the wrong segment is visible:
// at x = 3 the chord 2..4 gives 10, while the chord 1..2 extended would give 7.
const std::vector<double> kCurveY = {0.0, 1.0, 4.0, 16.0, 49.0};

// Only the linear look-up has a message number, because the extrapolating one is expected to
// succeed on every row, including the two outside the table.
struct CurveCase {
  double x;
  double linear;  // INTERPOLATELINEAR result
  std::int32_t linear_message;
  double extrap;  // INTERPOLATELINEAREXTRAP result
};

// Chords of y = x^2 by hand: inside (lo, j), y = (y(j) - y(lo)) (x - x(lo)) / (x(j) - x(lo)) + y(lo).
const CurveCase kCurveCases[] = {
    {0.0, 0.0, 0, 0.0},       // first table x
    {0.5, 0.5, 0, 0.5},       // chord 0..1
    {1.0, 1.0, 0, 1.0},       // interior table x
    {1.5, 2.5, 0, 2.5},       // chord 1..2: 1 + 3 x 0.5
    {3.0, 10.0, 0, 10.0},     // chord 2..4: 4 + 12 x 0.5
    {4.0, 16.0, 0, 16.0},     // interior table x
    {5.5, 32.5, 0, 32.5},     // chord 4..7: 16 + 33 x 0.5
    {6.25, 40.75, 0, 40.75},  // chord 4..7: 16 + 33 x 0.75
    {7.0, 49.0, 0, 49.0},     // last table x
    {-1.0, U, 11, -1.0},      // first chord extended: slope 1 through (0, 0)
    {8.0, U, 12, 60.0},       // last chord extended: 49 + 11 x 1
};

// Each x gets its own call, so every one is found by the search for a first value, not by stepping
// on from a previous one. Exact comparison works because the fractions along the chords are halves
// and quarters, which binary holds exactly.
TEST(InterpolateLinear, CurvedTableOneValueAtATime) {
  for (const CurveCase& c : kCurveCases) {
    SCOPED_TRACE(c.x);
    const LookupResult linear = run_lookup(INTERPOLATELINEAR, kCurveX, kCurveY, {c.x});
    EXPECT_EQ(linear.y[0], c.linear);
    EXPECT_EQ(linear.status, c.linear_message == 0 ? 0 : error_code(25, c.linear_message));
    const LookupResult extrap = run_lookup(INTERPOLATELINEAREXTRAP, kCurveX, kCurveY, {c.x});
    EXPECT_EQ(extrap.y[0], c.extrap);
    EXPECT_EQ(extrap.status, 0);
  }
}

// The stepping search after the first value must give the same result whatever the order of the values.
TEST(InterpolateLinear, OrderOfValuesDoesNotChangeResults) {
  // Only values inside the table are kept. There both routines must agree, so the single column of
  // linear results serves for both.
  std::vector<double> inside;
  for (const CurveCase& c : kCurveCases) {
    if (c.linear_message == 0) inside.push_back(c.x);
  }
  std::vector<std::vector<double>> orders;
  std::vector<double> ascending = inside;
  std::sort(ascending.begin(), ascending.end());
  orders.push_back(ascending);
  orders.emplace_back(ascending.rbegin(), ascending.rend());
  // Jumps between distant segments in both directions: 0.5 lies in 0..1, the next value 7.0 ends
  // the last segment, and 1.5 goes back to 1..2.
  orders.push_back({4.0, 0.5, 7.0, 1.5, 6.25, 0.0, 3.0, 1.0, 5.5});
  for (LookupFn fn : {INTERPOLATELINEAR, INTERPOLATELINEAREXTRAP}) {
    for (const std::vector<double>& xs : orders) {
      const LookupResult r = run_lookup(fn, kCurveX, kCurveY, xs);
      EXPECT_EQ(r.status, 0);
      for (std::size_t k = 0; k < xs.size(); ++k) {
        // The expected value is found by exact match on x, so each number in the orders must also
        // be in kCurveCases; otherwise find_if returns the end and the dereference below is
        // invalid.
        const auto c = std::find_if(std::begin(kCurveCases), std::end(kCurveCases),
                                    [&](const CurveCase& cc) { return cc.x == xs[k]; });
        EXPECT_EQ(r.y[k], c->linear) << "x = " << xs[k];
      }
    }
  }
}

TEST(InterpolateLinear, WorkedTable) {
  const std::vector<double> tx = {1, 2, 3, 4};
  const std::vector<double> ty = {10, 20, 30, 40};
  // With y = 10x the three values move from the middle to the last table x and then back to the
  // first, so both ends are reached from another segment within one call.
  const LookupResult linear = run_lookup(INTERPOLATELINEAR, tx, ty, {2.5, 4.0, 1.0});
  EXPECT_EQ(linear.y, (std::vector<double>{25.0, 40.0, 10.0}));
  EXPECT_EQ(linear.status, 0);

  const LookupResult below = run_lookup(INTERPOLATELINEAR, tx, ty, {0.5});
  // This needs an UNDEFINED that equals itself; a NaN marker would fail every such comparison.
  EXPECT_EQ(below.y[0], U);
  EXPECT_EQ(below.status, error_code(25, 11));
  EXPECT_EQ(below.message, "Independent variable, 0.5, is below minimum table value, 1.");
  const LookupResult above = run_lookup(INTERPOLATELINEAR, tx, ty, {5.0});
  EXPECT_EQ(above.y[0], U);
  EXPECT_EQ(above.status, error_code(25, 12));
  EXPECT_EQ(above.message, "Independent variable, 5., is above maximum table value, 4.");

  const LookupResult extrap = run_lookup(INTERPOLATELINEAREXTRAP, tx, ty, {0.5, 5.0});
  EXPECT_EQ(extrap.y, (std::vector<double>{5.0, 50.0}));
  EXPECT_EQ(extrap.status, 0);
}

TEST(InterpolateLinear, MessageTextIsLeftAsGivenWhenNothingIsReported) {
  const LookupResult r = run_lookup(INTERPOLATELINEAR, kCurveX, kCurveY, {1.5}, "caller's own text");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.message, "caller's own text");
}

// When message_number is 0 the expected status is 0 and the message text is not compared.
struct RepeatedCase {
  const char* name;
  std::vector<double> ty;
  LookupFn fn;
  std::int32_t routine_number;
  double expected;
  std::int32_t message_number;
  const char* message;
};

// x = 2 matches two pairs. The linear look-up accepts it when both y agree and returns 20, while
// the extrapolating one reports message 13 even for equal y.
TEST(InterpolateLinear, RepeatedXFirstLookupLandsOnTheStep) {
  const std::vector<double> tx = {1, 2, 2, 3};
  const std::vector<double> different = {10, 20, 25, 30};
  const std::vector<double> same = {10, 20, 20, 30};
  const char* two_values = "Independent variable, 2., has two dependent values: 20. and 25.";
  const char* equal_values = "Independent variable, 2., has two dependent values: 20. and 20.";
  const RepeatedCase cases[] = {
      {"linear, different y", different, INTERPOLATELINEAR, 25, U, 13, two_values},
      {"extrap, different y", different, INTERPOLATELINEAREXTRAP, 26, U, 13, two_values},
      {"linear, equal y", same, INTERPOLATELINEAR, 25, 20.0, 0, ""},
      {"extrap, equal y", same, INTERPOLATELINEAREXTRAP, 26, U, 13, equal_values},
  };
  for (const RepeatedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const LookupResult r = run_lookup(c.fn, tx, c.ty, {2.0});
    EXPECT_EQ(r.y[0], c.expected);
    EXPECT_EQ(r.status, c.message_number == 0 ? 0 : error_code(c.routine_number, c.message_number));
    if (c.message_number != 0) {
      EXPECT_EQ(r.message, c.message);
    }
  }
}

TEST(InterpolateLinear, ExtrapolationBeyondAVerticalEndSegment) {
  // Both end segments vertical: the first pairs share x = 1, the last pairs x = 3.
  const std::vector<double> tx = {1, 1, 2, 3, 3};
  // Below the table the line would run through (1, 5) and (1, 7), above it through (3, 9) and (3,
  // 12). Neither has a slope, so the result is undefined. The message names the x looked up, 0.0
  // or 4., and not the repeated table x.
  const std::vector<double> ty = {5, 7, 8, 9, 12};
  const LookupResult below = run_lookup(INTERPOLATELINEAREXTRAP, tx, ty, {0.0});
  EXPECT_EQ(below.y[0], U);
  EXPECT_EQ(below.status, error_code(26, 13));
  EXPECT_EQ(below.message, "Independent variable, 0.0, has two dependent values: 5. and 7.");
  const LookupResult above = run_lookup(INTERPOLATELINEAREXTRAP, tx, ty, {4.0});
  EXPECT_EQ(above.y[0], U);
  EXPECT_EQ(above.message, "Independent variable, 4., has two dependent values: 9. and 12.");
  // A vertical end segment with equal y extends as the constant y.
  const LookupResult flat = run_lookup(INTERPOLATELINEAREXTRAP, {1, 1, 2}, {6, 6, 8}, {0.0});
  // Equal y is accepted beyond the end of the table, although the same routine refuses it when x
  // lands exactly on the repeated pair.
  EXPECT_EQ(flat.y[0], 6.0);
  EXPECT_EQ(flat.status, 0);
}

TEST(InterpolateLinear, SmallTables) {
  struct Case {
    const char* name;
    std::vector<double> tx, ty, xs;
    std::vector<double> expected;
    std::int32_t message_number;
  };
  // A single pair answers only its own x: {5, 4} gives {50, U} with message 15. An undefined value
  // is passed over before the table size matters, so even an empty table gives status 0 for it.
  const Case cases[] = {
      {"one pair, its own x", {5}, {50}, {5}, {50}, 0},
      {"one pair, another x", {5}, {50}, {5, 4}, {50, U}, 15},
      {"no pair", {}, {}, {1, 2}, {U, U}, 15},
      {"no pair, undefined value only", {}, {}, {U}, {U}, 0},
      {"two pairs", {1, 3}, {1, 9}, {2, 3, 1}, {5, 9, 1}, 0},
  };
  for (LookupFn fn : {INTERPOLATELINEAR, INTERPOLATELINEAREXTRAP}) {
    const std::int32_t routine_number = fn == INTERPOLATELINEAR ? 25 : 26;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const LookupResult r = run_lookup(fn, c.tx, c.ty, c.xs);
      EXPECT_EQ(r.y, c.expected);
      EXPECT_EQ(r.status, c.message_number == 0 ? 0 : error_code(routine_number, c.message_number));
      if (c.message_number == 15) {
        EXPECT_EQ(r.message, "Not enough x-y pairs for interpolation");
      }
    }
  }
}

// With no values the result span has length zero, so any write to it would land on a guard that
// run_lookup checks.
TEST(InterpolateLinear, NoValueToLookUpWritesNothing) {
  for (LookupFn fn : {INTERPOLATELINEAR, INTERPOLATELINEAREXTRAP}) {
    const LookupResult r = run_lookup(fn, kCurveX, kCurveY, {});
    EXPECT_EQ(r.status, error_code(fn == INTERPOLATELINEAR ? 25 : 26, 14));
    EXPECT_EQ(r.message, "No independent variable for interpolation");
  }
}

// The undefined entry stands between two ordinary ones to show that the search carries on after
// it: 3.0 still gives 10.
TEST(InterpolateLinear, UndefinedValueGivesUndefinedResultOnly) {
  for (LookupFn fn : {INTERPOLATELINEAR, INTERPOLATELINEAREXTRAP}) {
    const LookupResult r = run_lookup(fn, kCurveX, kCurveY, {1.5, U, 3.0}, "untouched");
    EXPECT_EQ(r.y, (std::vector<double>{2.5, U, 10.0}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.message, "untouched");
  }
}

TEST(InterpolateLinear, LastErrorOfTheCallIsReported) {
  // Below, then above, then a value that succeeds: the above-maximum report stands.
  const LookupResult r = run_lookup(INTERPOLATELINEAR, kCurveX, kCurveY, {-1.0, 8.0, 1.5});
  // An error does not end the call: 1.5 is still looked up after two failures, and its success
  // does not clear the status.
  EXPECT_EQ(r.y, (std::vector<double>{U, U, 2.5}));
  EXPECT_EQ(r.status, error_code(25, 12));
  EXPECT_EQ(r.message, "Independent variable, 8., is above maximum table value, 7.");
}

// Calls the routine directly because run_lookup would trim the text. The old content has 68
// characters and the new message 62, so leftovers would show if the rest were not blanked.
TEST(InterpolateLinear, FullMessageTextIsBlankPadded) {
  GuardedText message(70, "previous content that is longer than the new message, to be replaced");
  Guarded<double> y(1);
  const double x = -0.25;
  std::int32_t status = 0;
  INTERPOLATELINEAR(kCurveX, kCurveY, {&x, 1}, {y.data(), 1}, status, Text(message.data(), message.length()));
  EXPECT_EQ(message.str(), padded("Independent variable, -0.25, is below minimum table value, 0.0", 70));
  EXPECT_TRUE(message.guards_intact());
  EXPECT_TRUE(y.guards_intact());
}

TEST(InterpolateLinear, NotANumberInTheTableEndsTheSearch) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Comparisons with NaN are false, so neither segment touching it can be recognised as holding x.
  // The segment 3..4 is intact and y equals x there, hence 3.5 for 3.5.
  const std::vector<double> tx = {1, nan, 3, 4};
  const std::vector<double> ty = {1, 2, 3, 4};
  for (LookupFn fn : {INTERPOLATELINEAR, INTERPOLATELINEAREXTRAP}) {
    // 3.5 is found by halving in the last segment; 2.5 then steps down onto the NaN.
    const LookupResult r = run_lookup(fn, tx, ty, {3.5, 2.5});
    EXPECT_EQ(r.y, (std::vector<double>{3.5, U}));
    EXPECT_EQ(r.status, error_code(fn == INTERPOLATELINEAR ? 25 : 26, 15));
    const LookupResult first = run_lookup(fn, tx, ty, {2.5});
    EXPECT_EQ(first.y[0], U);
  }
}

TEST(InterpolateLinear, ManySortedValuesInALongTable) {
  // y = x^3 on an uneven grid; sorted look-ups step through the table pair by pair.
  std::vector<double> tx, ty;
  // The grid runs from 0 to 2000 with gaps growing from 0.05 to 19.95, while the look-ups are
  // about 2 apart. Near the start one step passes several pairs, and near the end several values
  // share a segment.
  for (int i = 0; i <= 200; ++i) {
    const double x = 0.05 * i * i;
    tx.push_back(x);
    ty.push_back(x * x * x);
  }
  std::vector<double> xs;
  for (int k = 0; k < 1000; ++k) xs.push_back(tx.back() * k / 999.0);
  std::vector<std::vector<double>> orders = {xs, {xs.rbegin(), xs.rend()}};
  for (const auto& values : orders) {
    const LookupResult r = run_lookup(INTERPOLATELINEAR, tx, ty, values);
    EXPECT_EQ(r.status, 0);
    for (std::size_t k = 0; k < values.size(); ++k) {
      const double x = values[k];
      // Reference: the segment by an independent search, the chord formula of the look-up.
      const std::size_t j = static_cast<std::size_t>(std::upper_bound(tx.begin(), tx.end(), x) - tx.begin());
      double expected;
      // upper_bound gives the first table x greater than x, so the last table x gives the end. No
      // value lies below tx[0] = 0, so j is at least 1 and j - 1 is a valid index.
      if (j == tx.size()) {
        expected = ty.back();
      } else if (x == tx[j - 1]) {
        expected = ty[j - 1];
      } else {
        // Keep this order of operations. The comparison below is exact, and an algebraically equal
        // form could round differently in the last bit.
        const double f = (x - tx[j - 1]) / (tx[j] - tx[j - 1]);
        expected = (ty[j] - ty[j - 1]) * f + ty[j - 1];
      }
      ASSERT_EQ(r.y[k], expected) << "x = " << x;
    }
  }
}

// ---- log-log ---------------------------------------------------------------------------------------------

struct LogLogResult {
  double y;
  std::int32_t status;
  std::string message;
};

LogLogResult run_loglog(const std::vector<double>& tx, const std::vector<double>& ty, double x) {
  Guarded<double> table_x(tx.size());
  Guarded<double> table_y(ty.size());
  for (std::size_t i = 0; i < tx.size(); ++i) table_x[i] = tx[i];
  for (std::size_t i = 0; i < ty.size(); ++i) table_y[i] = ty[i];
  GuardedText message(kMessageLength);
  // Presets y and status to values no case expects, so a routine that leaves either unset is
  // noticed.
  LogLogResult r{123.25, -1, {}};
  INTERPOLATELOGLOG({table_x.data(), tx.size()}, {table_y.data(), ty.size()}, x, r.y, r.status,
                    Text(message.data(), message.length()));
  EXPECT_TRUE(message.guards_intact());
  r.message = message.trimmed();
  return r;
}

TEST(InterpolateLogLog, PowerLawsAreStraightLinesInLogLogSpace) {
  struct Case {
    std::vector<double> tx, ty;
    double x, expected;
  };
  // At sqrt(10) the logarithm of x is halfway between those of 1 and 10, so y is halfway between 1
  // and 100 on a log scale, that is 10. A straight chord would give about 24.8.
  const Case cases[] = {
      {{1, 10, 100}, {1, 100, 10000}, 31.6227766, 1000.0},                  // y = x^2
      {{1, 10, 100}, {1, 100, 10000}, 3.1622776601683795, 10.0},            // y = x^2 at sqrt(10)
      {{1, 4, 16}, {1, 8, 64}, 2.0, 2.8284271247461903},                    // y = x^1.5
      {{1, 4, 16}, {1, 8, 64}, 9.0, 27.0},                                  // y = x^1.5
      {{2, 5, 9, 30}, {0.25, 0.04, 1.0 / 81, 1.0 / 900}, 20.0, 1.0 / 400},  // y = x^-2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    const LogLogResult r = run_loglog(c.tx, c.ty, c.x);
    // The tolerance is relative because taking logarithms and going back rounds, and because some
    // inputs, such as 31.6227766 for sqrt(1000), are themselves rounded.
    EXPECT_NEAR(r.y, c.expected, 1e-9 * c.expected);
    EXPECT_EQ(r.status, 0);
  }
}

TEST(InterpolateLogLog, ReportsAndExactHits) {
  const std::vector<double> tx = {1, 10, 100};
  const std::vector<double> ty = {1, 100, 10000};
  struct Case {
    std::vector<double> tx, ty;
    double x, expected;
    std::int32_t message_number;
    const char* message;
  };
  // The order of the checks matters: an exact hit returns the table y before any logarithm is
  // taken, so y = 0 at x = 1 is a valid answer. With one pair, 6.0 is above the only x, yet the
  // report is message 15 and not 12.
  const Case cases[] = {
      {tx, ty, 10.0, 100.0, 0, ""},
      {tx, ty, 1.0, 1.0, 0, ""},
      {tx, ty, 100.0, 10000.0, 0, ""},
      {tx, ty, 0.5, U, 11, "Independent variable, 0.5, is below minimum table value, 1."},
      {tx, ty, 200.0, U, 12, "Independent variable, 200., is above maximum table value, 100."},
      {tx, {0, 100, 10000}, 5.0, U, 14, "Zero or negative value in log-log interpolation"},
      {tx, {0, 100, 10000}, 1.0, 0.0, 0, ""},  // exact hit needs no logarithm
      {{-1, 10, 100}, ty, 5.0, U, 14, "Zero or negative value in log-log interpolation"},
      {{1, 2, 2, 3},
       {1, 2, 5, 9},
       2.0,
       U,
       13,
       "Independent variable, 2., has two dependent values: 2. and 5."},
      {{1, 2, 2, 3}, {1, 2, 2, 9}, 2.0, 2.0, 0, ""},
      {{5}, {7}, 5.0, 7.0, 0, ""},
      {{5}, {7}, 6.0, U, 15, "Not enough x-y pairs for interpolation"},
      {{}, {}, 6.0, U, 15, "Not enough x-y pairs for interpolation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    const LogLogResult r = run_loglog(c.tx, c.ty, c.x);
    EXPECT_EQ(r.y, c.expected);
    EXPECT_EQ(r.status, c.message_number == 0 ? 0 : error_code(27, c.message_number));
    if (c.message_number != 0) {
      EXPECT_EQ(r.message, c.message);
    }
  }
}

// ---- the line through two points -------------------------------------------------------------------------

TEST(PointOnLine, Cases) {
  struct Case {
    double x1, y1, x2, y2, x, expected;
  };
  // Equal x values split into two cases: equal y as well gives that y for any x, and different y
  // gives UNDEFINED. There is no status, so UNDEFINED is the only sign of failure.
  const Case cases[] = {
      {0, 0, 2, 4, 1, 2},      // inside
      {0, 0, 2, 4, 3, 6},      // beyond the second point
      {2, 4, 0, 0, -1, -2},    // points in either order
      {1, 5, 1, 5, 9, 5},      // coincident points: their y
      {1, 5, 1, 6, 1, U},      // vertical line
      {1, 1, 4, 2.5, 2, 1.5},  // ((2 - 4) x 1.5) / 3 + 2.5
  };
  for (const Case& c : cases) {
    double y = 0.0;
    POINTONLINE(c.x1, c.y1, c.x2, c.y2, c.x, y);
    EXPECT_EQ(y, c.expected);
  }
}

}  // namespace
}  // namespace quorvale
