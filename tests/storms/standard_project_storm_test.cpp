// Standard project storm: checks and their order, day and block shares, the third-block and fourth-hour
// distributions, and the storm total.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/frame.hpp"
#include "storms/storms.hpp"
#include "support/guarded.hpp"

namespace quorvale {
namespace {

using test::Guarded;
using test::GuardedText;

// Checks the storm routine by calling it through run(), which hands it guarded buffers and returns
// everything it wrote as one Storm. For accepted inputs the tests rebuild the expected depths
// independently with shares() and block_depth() and compare them ordinate by ordinate or as sums.
// For refused inputs they check status, message text and the short error result. The layout used
// throughout is a zero at index 0, then four days of four six-hour blocks. kFill marks array
// elements that the routine must leave alone, just as kUntouched marks the message.
constexpr double kFill = 123.25;
// Has no trailing blanks, so it survives the trimming in run() and can be compared directly when
// no message is expected.
const std::string kUntouched = "untouched";
constexpr double kMmPerInch = 25.4;
// The routine takes mm and km2 while the share formulas take inches and square miles, so the tests
// convert with these two factors.
constexpr double kKm2PerSqMi = 2.589988110336;

// Results of one call. The -99 defaults match no count or status that the tests expect, so an
// output left unset makes a comparison fail.
struct Storm {
  std::int32_t count = -99;
  std::vector<double> ordinates;
  std::int32_t status = -99;
  std::string message;
  bool guards = false;
};

// Makes one call on fresh buffers. The span covers exactly array_size elements, so a write just
// past either end lands in the guard values and clears the guards flag instead of passing
// unnoticed.
Storm run(std::int32_t interval, double index_mm, double multiplier, double area_km2, bool concentrated,
          std::size_t array_size) {
  Guarded<double> hyetograph(array_size, kFill);
  GuardedText message(120, kUntouched);
  Storm storm;
  STANDARDPROJECTSTORM(interval, index_mm, multiplier, area_km2, concentrated, storm.count,
                       std::span<double>(hyetograph.data(), array_size), storm.status,
                       Text(message.data(), message.length()));
  // Copies out the whole array, not just the first count elements, so tests can also check that
  // the tail still holds kFill.
  storm.ordinates = hyetograph.values();
  storm.message = message.trimmed();
  storm.guards = hyetograph.guards_intact() && message.guards_intact();
  return storm;
}

// Builds the status expected for a message number: 11 gives 1536 + 88 + 4 = 1628, 12 gives 1636
// and 13 gives 1644.
std::int32_t error_status(std::int32_t message_number) {
  return 3 * 512 + message_number * 8 + 4;
}

// Shares by hand from their formulas; P in inches, A in square miles.
struct Shares {
  // Percent of the index depth for each day. The four add up to more than 100, for example about
  // 126.27 at 200 square miles.
  double day[4];
  // Fraction of its day's depth for each six-hour block; the same four apply to every day.
  double block[4];
};

// Needs p_inches of at least 6: below that, pow() gets a negative base with a fractional exponent
// and returns NaN. Only the third day depends on the area, and only the blocks depend on the
// depth.
Shares shares(double p_inches, double area_sq_mi) {
  Shares s{};
  s.day[0] = 3.5;
  s.day[1] = 15.5;
  s.day[2] = 182.15 - 14.3537 * std::log(area_sq_mi + 80.0);
  s.day[3] = 6.0;
  s.block[2] = 13.42 / std::pow(p_inches + 11.0, 0.93);
  s.block[1] = 0.055 * std::pow(p_inches - 6.0, 0.51);
  // Blocks 0 and 3 split what blocks 1 and 2 leave, offset by 0.0165 down and up. The offsets
  // cancel, so the four fractions add up to 1. Block 3 must come after 1 and 2, and block 0 after
  // 3.
  s.block[3] = (1.0 - s.block[2] - s.block[1]) * 0.5 + 0.0165;
  s.block[0] = s.block[3] - 0.033;
  return s;
}

// Depth (mm) of block b (0-based) of day d (0-based).
double block_depth(double index_mm, double multiplier, const Shares& s, int d, int b) {
  // Only the day share is a percentage, hence the single division by 100. For 508 mm, 200 square
  // miles, third day and third block: 508 x 1.0127 x 0.55054, about 283.2 mm.
  return index_mm * multiplier * s.day[d] / 100.0 * s.block[b];
}

TEST(StandardProjectStorm, SharesForTwentyInchesAndTwoHundredSquareMiles) {
  const Shares s = shares(20.0, 200.0);
  EXPECT_NEAR(s.block[0], 0.10258, 5e-6);
  EXPECT_NEAR(s.block[1], 0.21129, 5e-6);
  EXPECT_NEAR(s.block[2], 0.55054, 5e-6);
  EXPECT_NEAR(s.block[3], 0.13558, 5e-6);
  EXPECT_NEAR(s.block[0] + s.block[1] + s.block[2] + s.block[3], 1.0, 1e-15);
  EXPECT_NEAR(s.day[2], 101.27, 5e-3);

  // The storm itself: day 3 holds P x D3 / 100, each block its share of the day.
  const double index_mm = 20.0 * kMmPerInch;
  const Storm storm = run(60, index_mm, 1.0, 200.0 * kKm2PerSqMi, true, 100);
  // ASSERT rather than EXPECT, so the test stops before it indexes ordinates that a failed call
  // would not have filled.
  ASSERT_EQ(storm.status, 0);
  ASSERT_EQ(storm.count, 97);
  double day3 = 0.0;
  // With 24 hourly ordinates a day after the zero at index 0, the third day runs from 2 x 24 + 1 =
  // 49 to 72.
  for (int j = 49; j <= 72; ++j) day3 += storm.ordinates[j];
  // The hand value 101.27 is rounded to two decimals, so it may be off by 0.005 percent of the
  // index, which is the tolerance of 5e-5.
  EXPECT_NEAR(day3, index_mm * 101.27 / 100.0, index_mm * 5e-5);
  for (int b = 0; b < 4; ++b) {
    double block = 0.0;
    for (int k = 1; k <= 6; ++k) block += storm.ordinates[(2 * 4 + b) * 6 + k];
    EXPECT_NEAR(block, block_depth(index_mm, 1.0, s, 2, b), 1e-9);
  }
  EXPECT_EQ(storm.message, kUntouched);
  EXPECT_TRUE(storm.guards);
}

struct HourlyCase {
  bool concentrated;
  double fractions[6];
};

TEST(StandardProjectStorm, HourlyIntervalUsesTheHourlyThirdBlockSet) {
  const HourlyCase cases[] = {{true, {0.04, 0.08, 0.19, 0.5, 0.11, 0.08}},
                              {false, {0.1, 0.12, 0.15, 0.38, 0.14, 0.11}}};
  const double index_mm = 300.0, multiplier = 1.2, area_km2 = 750.0;
  const Shares s = shares(index_mm / kMmPerInch, area_km2 / kKm2PerSqMi);
  for (const HourlyCase& c : cases) {
    const Storm storm = run(60, index_mm, multiplier, area_km2, c.concentrated, 110);
    ASSERT_EQ(storm.status, 0);
    ASSERT_EQ(storm.count, 97);
    EXPECT_EQ(storm.ordinates[0], 0.0);
    for (int d = 0; d < 4; ++d) {
      for (int b = 0; b < 4; ++b) {
        const double B = block_depth(index_mm, multiplier, s, d, b);
        for (int k = 1; k <= 6; ++k) {
          // Only the third block has a shaped distribution; the other three spread their depth
          // evenly over six hours. Each fraction set adds up to 1, so the block keeps its depth.
          const double expected = b == 2 ? B * c.fractions[k - 1] : B / 6.0;
          EXPECT_NEAR(storm.ordinates[(d * 4 + b) * 6 + k], expected, 1e-12 * index_mm)
              << d << " " << b << " " << k;
        }
      }
    }
    for (std::size_t j = 97; j < 110; ++j) EXPECT_EQ(storm.ordinates[j], kFill);
    EXPECT_TRUE(storm.guards);
  }
}

TEST(StandardProjectStorm, SixHourIntervalGivesOneOrdinatePerBlock) {
  const double index_mm = 250.0;
  const Shares s = shares(index_mm / kMmPerInch, 40.0 / kKm2PerSqMi);
  for (bool concentrated : {true, false}) {
    // The array is exactly as long as the 16 ordinates plus the leading zero, so this also shows
    // that a full fit is accepted.
    const Storm storm = run(360, index_mm, 1.0, 40.0, concentrated, 17);
    ASSERT_EQ(storm.status, 0);
    ASSERT_EQ(storm.count, 17);
    EXPECT_EQ(storm.ordinates[0], 0.0);
    for (int d = 0; d < 4; ++d) {
      for (int b = 0; b < 4; ++b) {
        EXPECT_NEAR(storm.ordinates[d * 4 + b + 1], block_depth(index_mm, 1.0, s, d, b), 1e-12 * index_mm);
      }
    }
    EXPECT_TRUE(storm.guards);
  }
}

TEST(StandardProjectStorm, FifteenMinutesSplitsTheFourthHourOfBlockThree) {
  const double index_mm = 400.0;
  const Shares s = shares(index_mm / kMmPerInch, 90.0 / kKm2PerSqMi);
  const double quarter[4] = {0.1, 0.23, 0.53, 0.14};
  struct Set {
    bool concentrated;
    double hourly[6];
  };
  const Set sets[] = {{true, {0.04, 0.08, 0.19, 0.5, 0.11, 0.08}},
                      {false, {0.1, 0.12, 0.15, 0.38, 0.14, 0.11}}};
  for (const Set& set : sets) {
    const Storm storm = run(15, index_mm, 1.0, 90.0, set.concentrated, 400);
    ASSERT_EQ(storm.status, 0);
    ASSERT_EQ(storm.count, 385);  // 16 x 24 + 1
    for (int d = 0; d < 4; ++d) {
      const double B = block_depth(index_mm, 1.0, s, d, 2);
      const int first = (d * 4 + 2) * 24;  // index before the block's first ordinate
      for (int k = 1; k <= 24; ++k) {
        const int hour = (k - 1) / 4;
        // Hour 3 covers k = 13 to 16, which k - 13 maps to quarter[0] to quarter[3]. In the
        // concentrated case k = 15 expects 0.5 x 0.53 = 0.265 of the block; the other hours are
        // cut into four equal parts.
        const double expected = hour == 3 ? B * set.hourly[3] * quarter[k - 13] : B * set.hourly[hour] / 4.0;
        EXPECT_NEAR(storm.ordinates[first + k], expected, 1e-12 * index_mm) << d << " " << k;
      }
      // Uniform blocks: every ordinate of the block equal.
      for (int b : {0, 1, 3}) {
        const int start = (d * 4 + b) * 24;
        // Exact equality is intended: a uniform block must repeat one value, not merely come close
        // to it.
        for (int k = 2; k <= 24; ++k) EXPECT_EQ(storm.ordinates[start + k], storm.ordinates[start + 1]);
        EXPECT_NEAR(storm.ordinates[start + 1], block_depth(index_mm, 1.0, s, d, b) * 15.0 / 360.0,
                    1e-12 * index_mm);
      }
    }
    EXPECT_TRUE(storm.guards);
  }
}

// One interval with its expected split; fractions must hold 360 / interval entries.
struct ThirdBlockCase {
  std::int32_t interval;
  bool concentrated;
  std::vector<double> fractions;  // of block 3, ordinate by ordinate
};

TEST(StandardProjectStorm, ThirdBlockDistributionsByInterval) {
  // The two- and three-hour sets are not sums of the hourly one. Adding the concentrated hourly
  // fractions in threes would give 0.31 and 0.69, whereas the 180-minute row expects 0.2 and 0.8.
  const ThirdBlockCase cases[] = {
      {180, true, {0.2, 0.8}},
      {180, false, {0.33, 0.67}},
      {120, true, {0.19, 0.69, 0.12}},
      {120, false, {0.26, 0.53, 0.21}},
      {360, true, {1.0}},
      {360, false, {1.0}},
      // sub-hourly: hours 1-3, 5, 6 uniform; the fourth hour split by its own set
      {30, true, {0.02, 0.02, 0.04, 0.04, 0.095, 0.095, 0.5 * 0.24, 0.5 * 0.76, 0.055, 0.055, 0.04, 0.04}},
      {20,
       false,
       {0.1 / 3, 0.1 / 3, 0.1 / 3, 0.04, 0.04, 0.04, 0.05, 0.05, 0.05, 0.38 * 0.24, 0.38 * 0.62, 0.38 * 0.14,
        0.14 / 3, 0.14 / 3, 0.14 / 3, 0.11 / 3, 0.11 / 3, 0.11 / 3}},
  };
  const double index_mm = 200.0;
  const Shares s = shares(index_mm / kMmPerInch, 10.0 / kKm2PerSqMi);
  for (const ThirdBlockCase& c : cases) {
    const int per_block = 360 / c.interval;
    const Storm storm = run(c.interval, index_mm, 1.0, 10.0, c.concentrated, 16 * per_block + 1);
    ASSERT_EQ(storm.status, 0) << c.interval;
    ASSERT_EQ(storm.count, 16 * per_block + 1);
    // Protects the c.fractions[k - 1] lookup below from a table row of the wrong length.
    ASSERT_EQ(static_cast<int>(c.fractions.size()), per_block);
    for (int d = 0; d < 4; ++d) {
      const double B = block_depth(index_mm, 1.0, s, d, 2);
      for (int k = 1; k <= per_block; ++k) {
        EXPECT_NEAR(storm.ordinates[(d * 4 + 2) * per_block + k], B * c.fractions[k - 1], 1e-12 * index_mm)
            << c.interval << " " << c.concentrated << " " << d << " " << k;
      }
    }
    EXPECT_TRUE(storm.guards);
  }
}

TEST(StandardProjectStorm, EveryValidIntervalHoldsTheStormTotal) {
  // Sum of all ordinates = P x multiplier x (D1 + D2 + D3 + D4) / 100, whatever the distributions.
  const std::int32_t intervals[] = {360, 180, 120, 60, 30, 20, 15, 12, 10, 6, 5};
  struct Input {
    double index_mm, multiplier, area_km2;
  };
  // Covers a zero area, 20 inches over 200 square miles, multipliers below and above 1, and 152.4
  // mm, the lowest accepted index, where the second block is empty.
  const Input inputs[] = {
      {160.0, 1.0, 0.0}, {508.0, 1.0, 517.9976220672}, {350.0, 0.5, 2500.0}, {152.4, 2.0, 3.0}};
  for (const Input& in : inputs) {
    const Shares s = shares(in.index_mm / kMmPerInch, in.area_km2 / kKm2PerSqMi);
    const double total = in.index_mm * in.multiplier * (s.day[0] + s.day[1] + s.day[2] + s.day[3]) / 100.0;
    for (std::int32_t interval : intervals) {
      for (bool concentrated : {true, false}) {
        const int per_block = 360 / interval;
        const Storm storm =
            run(interval, in.index_mm, in.multiplier, in.area_km2, concentrated, 16 * per_block + 4);
        ASSERT_EQ(storm.status, 0) << interval;
        ASSERT_EQ(storm.count, 16 * per_block + 1) << interval;
        EXPECT_EQ(storm.ordinates[0], 0.0);
        double sum = 0.0;
        for (int j = 0; j < storm.count; ++j) sum += storm.ordinates[j];
        EXPECT_NEAR(sum, total, 1e-11 * total) << interval << " " << concentrated;
        // The array has three elements more than the storm needs, and these must keep the fill
        // value.
        for (int j = storm.count; j < 16 * per_block + 4; ++j) EXPECT_EQ(storm.ordinates[j], kFill);
        EXPECT_EQ(storm.message, kUntouched);
        EXPECT_TRUE(storm.guards);
      }
    }
  }
}

// One refused call: its inputs, the message number that error_status() turns into a status, and
// the exact trimmed text.
struct RejectCase {
  std::int32_t interval;
  double index_mm;
  std::size_t array_size;
  std::int32_t message_number;
  std::string text;
};

TEST(StandardProjectStorm, RejectedInputsAndTheOrderOfTheChecks) {
  // Most interval rows have an array long enough for their ordinate count, so only the interval
  // check fires. For instance, 24 minutes needs 5760 / 24 + 1 = 241 ordinates and gets 300. The
  // first row is one element short of the 97 needed.
  const RejectCase cases[] = {
      {60, 300.0, 96, 11,
       "Number of precipitation ordinates, 97, for SPS\nis greater than array dimension, 96"},
      {5, 300.0, 1000, 11,
       "Number of precipitation ordinates, 1153, for SPS\nis greater than array dimension, 1000"},
      {90, 300.0, 200, 12, "Invalid time interval for SPS: 90 minutes"},
      {72, 300.0, 200, 12, "Invalid time interval for SPS: 72 minutes"},
      {45, 300.0, 200, 12, "Invalid time interval for SPS: 45 minutes"},
      {24, 300.0, 300, 12, "Invalid time interval for SPS: 24 minutes"},
      {7, 300.0, 900, 12, "Invalid time interval for SPS: 7 minutes"},
      {0, 300.0, 200, 12, "Invalid time interval for SPS: 0 minutes"},
      {-60, 300.0, 200, 12, "Invalid time interval for SPS: -60 minutes"},
      {INT32_MIN, 300.0, 200, 12, "Invalid time interval for SPS: -2147483648 minutes"},
      {1440, 300.0, 200, 12, "Invalid time interval for SPS: 1440 minutes"},
      // 7 minutes needs 823 ordinates as well: the interval message replaces the array message
      {7, 300.0, 100, 12, "Invalid time interval for SPS: 7 minutes"},
      {60, 150.0, 100, 13, "Index precipitation is less than 6 inches for SPS: 5.906 inches"},
      {60, 0.0, 100, 13, "Index precipitation is less than 6 inches for SPS: 0.0 inches"},
      {60, -25.4, 100, 13, "Index precipitation is less than 6 inches for SPS: -1. inches"},
      // every check fires: the last one's message stays
      {45, 150.0, 10, 13, "Index precipitation is less than 6 inches for SPS: 5.906 inches"},
  };
  for (const RejectCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Storm storm = run(c.interval, c.index_mm, 1.0, 100.0, true, c.array_size);
    EXPECT_EQ(storm.status, error_status(c.message_number));
    EXPECT_EQ(storm.message, c.text);
    // A refused call still returns a two-element result, zero followed by UNDEFINED, and leaves
    // the rest of the array as it was.
    EXPECT_EQ(storm.count, 2);
    EXPECT_EQ(storm.ordinates[0], 0.0);
    EXPECT_EQ(storm.ordinates[1], UNDEFINED);
    for (std::size_t j = 2; j < c.array_size; ++j) EXPECT_EQ(storm.ordinates[j], kFill);
    EXPECT_TRUE(storm.guards);
  }
}

TEST(StandardProjectStorm, SixInchesExactlyIsAccepted) {
  // 152.4 mm converts to exactly 6.0 inches.
  const Storm storm = run(360, 152.4, 1.0, 100.0, true, 17);
  EXPECT_EQ(storm.status, 0);
  EXPECT_EQ(storm.count, 17);
  // S2 = 0.055 x 0^0.51 = 0: the second block of every day is empty.
  for (int d = 0; d < 4; ++d) EXPECT_EQ(storm.ordinates[d * 4 + 2], 0.0);
}

// Every ordered comparison with NaN is false, so a plain "less than 6" test would let it through.
// The limit check has to be written so that NaN counts as a failure.
TEST(StandardProjectStorm, NotANumberIndexIsRejected) {
  const Storm storm = run(60, std::nan(""), 1.0, 100.0, true, 100);
  EXPECT_EQ(storm.status, error_status(13));
  EXPECT_EQ(storm.count, 2);
  EXPECT_EQ(storm.ordinates[1], UNDEFINED);
  EXPECT_TRUE(storm.guards);
}

// The error result shrinks to fit the array: one element receives just the zero and a count of 1,
// an empty array gives a count of 0. In the empty case the guards sit directly at the data
// pointer, so even a single write would show.
TEST(StandardProjectStorm, ArraysTooShortForTheErrorOrdinates) {
  const Storm one = run(60, 300.0, 1.0, 100.0, true, 1);
  EXPECT_EQ(one.status, error_status(11));
  EXPECT_EQ(one.message,
            "Number of precipitation ordinates, 97, for SPS\nis greater than array dimension, 1");
  EXPECT_EQ(one.count, 1);
  EXPECT_EQ(one.ordinates[0], 0.0);
  EXPECT_TRUE(one.guards);
  const Storm none = run(60, 300.0, 1.0, 100.0, true, 0);
  EXPECT_EQ(none.status, error_status(11));
  EXPECT_EQ(none.count, 0);
  EXPECT_TRUE(none.guards);
}

}  // namespace
}  // namespace quorvale
