// Unit conversion: the factor tables, both directions, temperature, the skip sentinels and code matching.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "support/guarded.hpp"
#include "units/units.hpp"

namespace quorvale {
namespace {

using test::Guarded;

// Checks unit conversion at two levels: the lookups that return a factor for a pair of unit codes,
// and the four routines that convert an array in place, from metric or English, in double or
// single precision. Two tables hold the expected factors, one per direction. The lookup tests walk
// them to compare values, to see that a pair is absent from the opposite direction, and to
// multiply a factor by its reverse. The conversion tests reach the routines through the run
// overloads and check the values, the converted flag and the guards around the array.
struct FactorCase {
  const char* first;
  const char* second;
  double written;     // the factor as the table writes it
  double definition;  // what it stands for, from the unit definitions
};

// Metric to English: written factor and the reciprocal of the exact definition (gallon factors are
// rounded decimals and are compared with the US gallon of 3.785411784 litres loosely).
const FactorCase kMetricToEnglish[] = {
    {"MM", "INCHES", 0.03937007874015748, 1.0 / 25.4},
    {"CM", "INCHES", 0.39370078740157477, 1.0 / 2.54},
    {"M", "INCHES", 39.37007874015748, 1.0 / 0.0254},
    {"M", "FEET", 3.280839895013123, 1.0 / 0.3048},
    {"M", "YARDS", 1.0936132983377078, 1.0 / 0.9144},
    {"KM", "MILES", 0.621371192237334, 1.0 / 1.609344},
    {"SQ_M", "SQ_FT", 10.763910416709722, 1.0 / 0.09290304},
    {"SQ_M", "ACRES", 0.0002471053814671653, 1.0 / 4046.8564224},
    {"HA", "ACRES", 2.471053814671653, 10000.0 / 4046.8564224},
    {"HA", "SQ_MI", 0.003861021585424458, 1.0 / 258.9988110336},
    {"SQ_KM", "SQ_MI", 0.38610215854244584, 1.0 / 2.589988110336},
    {"CC", "GALS", 0.00026417, 0.001 / 3.785411784},
    {"L", "GALS", 0.26417, 1.0 / 3.785411784},
    {"M3", "GALS", 264.17, 1000.0 / 3.785411784},
    {"M3", "FT3", 35.314666721488585, 1.0 / 0.028316846592},
    {"M3", "YD3", 1.3079506193143922, 1.0 / 0.764554857984},
    {"M3", "AC_FT", 0.0008107131937899124, 1.0 / 1233.48183754752},
    {"THOU_M3", "AC_FT", 0.8107131937899125, 1000.0 / 1233.48183754752},
    {"MIL_M3", "AC_FT", 810.7131937899125, 1.0e6 / 1233.48183754752},
    {"L_S", "GAL_MIN", 15.85, 60.0 / 3.785411784},
    {"M3_MM", "FT3_IN", 896.9925347258101, 25.4 / 0.028316846592},
    {"CM_S", "FT_DAY", 2834.6456692913384, 86400.0 / 30.48},
    {"M_S", "MI_H", 2.2369362920544025, 1.0 / 0.44704},
    {"W", "HP", 0.0013410220384902829, 1.0 / 745.6999},
    {"KW", "HP", 1.341022038490283, 1.0 / 0.7456999},
};

// The same 25 pairs as above, reversed. Some written values differ from the definition in the last
// digits, such as 0.4046856422400001 against 0.40468564224. They must stay as they are, because
// the lookup is compared with them exactly; the relative difference of 2.5e-16 is within the
// tolerance for definitions.
const FactorCase kEnglishToMetric[] = {
    {"INCHES", "MM", 25.4, 25.4},
    {"INCHES", "CM", 2.54, 2.54},
    {"INCHES", "M", 0.0254, 0.0254},
    {"FEET", "M", 0.3048, 0.3048},
    {"YARDS", "M", 0.9144, 0.9144},
    {"MILES", "KM", 1.609344, 1.609344},
    {"SQ_FT", "SQ_M", 0.09290304, 0.09290304},
    {"ACRES", "HA", 0.4046856422400001, 0.40468564224},
    {"ACRES", "SQ_M", 4046.8564224000006, 4046.8564224},
    {"SQ_MI", "HA", 258.9988110336, 258.9988110336},
    {"SQ_MI", "SQ_KM", 2.5899881103360003, 2.589988110336},
    {"GALS", "CC", 3785.4, 3785.411784},
    {"GALS", "L", 3.7854, 3.785411784},
    {"GALS", "M3", 0.0037854, 0.003785411784},
    {"FT3", "M3", 0.028316846592000004, 0.028316846592},
    {"YD3", "M3", 0.764554857984, 0.764554857984},
    {"AC_FT", "M3", 1233.4818375475202, 1233.48183754752},
    {"AC_FT", "THOU_M3", 1.23348183754752, 1.23348183754752},
    {"AC_FT", "MIL_M3", 0.0012334818375475203, 0.00123348183754752},
    {"GAL_MIN", "L_S", 0.06309, 3.785411784 / 60.0},
    {"FT3_IN", "M3_MM", 0.0011148364800000002, 0.028316846592 / 25.4},
    {"FT_DAY", "CM_S", 0.00035277777777777776, 30.48 / 86400.0},
    {"MI_H", "M_S", 0.44704, 0.44704},
    {"HP", "W", 745.6999, 745.6999},
    {"HP", "KW", 0.7456999, 0.7456999},
};

// Matches GAL anywhere in either code, so it catches GAL_MIN as well as GALS. A new code
// containing these letters would also get the loose tolerance.
bool is_gallon_pair(const FactorCase& c) {
  return std::string_view(c.first).find("GAL") != std::string_view::npos ||
         std::string_view(c.second).find("GAL") != std::string_view::npos;
}

void expect_factor_table(const FactorCase& c, double looked_up) {
  SCOPED_TRACE(std::string(c.first) + " -> " + c.second);
  EXPECT_EQ(looked_up, c.written);
  // The written factor is the definition to full precision; the rounded gallon factors to 4 digits.
  const double tolerance = is_gallon_pair(c) ? 2e-4 : 4e-16;
  // Dividing makes the tolerance relative, which is needed because the factors run from about
  // 2.5e-4 to 4047. For L_S to GAL_MIN the ratio is 15.85 / 15.8503 = 0.99998, inside 2e-4; the
  // exact pairs may be only a rounding or so away from 1.
  EXPECT_NEAR(looked_up / c.definition, 1.0, tolerance);
}

// Only the pairs in the table are asked for, so a pair added to the library needs its own row here
// and in the reverse table.
TEST(UnitFactors, MetricToEnglishTableHoldsEveryPair) {
  for (const FactorCase& c : kMetricToEnglish)
    expect_factor_table(c, METRICTOENGLISHFACTOR(c.first, c.second));
}

TEST(UnitFactors, EnglishToMetricTableHoldsEveryPair) {
  for (const FactorCase& c : kEnglishToMetric)
    expect_factor_table(c, ENGLISHTOMETRICFACTOR(c.first, c.second));
}

// Swapped codes must give 0, the answer for a pair that is not listed, and not the inverse factor:
// MM to INCHES is 0.03937 in the metric lookup and 0 in the English one.
TEST(UnitFactors, PairsAreListedInOneDirectionOnly) {
  for (const FactorCase& c : kMetricToEnglish) {
    EXPECT_EQ(ENGLISHTOMETRICFACTOR(c.first, c.second), 0.0) << c.first << " " << c.second;
    EXPECT_EQ(METRICTOENGLISHFACTOR(c.second, c.first), 0.0) << c.first << " " << c.second;
  }
}

TEST(UnitFactors, ReciprocalPairsMultiplyToOne) {
  // Every exact pair is the reciprocal of its reverse; the gallon factors are separately rounded.
  for (const FactorCase& c : kMetricToEnglish) {
    const double back = ENGLISHTOMETRICFACTOR(c.second, c.first);
    // A missing reverse pair would return 0; stopping here reports it as missing, not as a wrong
    // product.
    ASSERT_NE(back, 0.0) << c.first << " " << c.second;
    // For litres and gallons the product is 0.26417 x 3.7854 = 0.999989, which only the loose
    // tolerance admits.
    const double tolerance = is_gallon_pair(c) ? 2e-4 : 4e-16;
    EXPECT_NEAR(c.written * back, 1.0, tolerance) << c.first << " " << c.second;
  }
  // 1 / 0.26417 = 3.78544..., not 3.7854: the two directions do not round-trip exactly.
  EXPECT_NE(METRICTOENGLISHFACTOR("L", "GALS") * ENGLISHTOMETRICFACTOR("GALS", "L"), 1.0);
}

struct CodeCase {
  std::string_view first;
  std::string_view second;
  double expected;
};

// Codes match as a whole and in upper case, and only trailing blanks are dropped. A prefix
// comparison would take INCH for INCHES and return 39.37 for metres where 0 is expected. The
// brackets in the failure text make blanks in a code visible.
TEST(UnitFactors, CodeMatching) {
  const CodeCase cases[] = {
      {"MM", "INCHES", 0.03937007874015748},
      {"MM    ", "INCHES  ", 0.03937007874015748},  // trailing blanks ignored
      {" MM", "INCHES", 0.0},                       // leading blanks are not
      {"MM", " INCHES", 0.0},
      {"mm", "INCHES", 0.0},  // lower case
      {"MM", "inches", 0.0},
      {"MM", "MM", 0.0},                   // same unit
      {"M", "MILES", 0.0},                 // only KM pairs with MILES
      {"SQ_KM", "ACRES", 0.0},             // not listed
      {"MMX", "INCHES", 0.0},              // a longer code is another code
      {"M", "INCH", 0.0},                  // a shorter code too
      {"", "INCHES", 0.0},                 // empty code
      {"M", "YARDS", 1.0936132983377078},  // a later partner of a first unit with several
      {"HA", "SQ_MI", 0.003861021585424458},
      {"DEG_C", "DEG_F", 0.0},  // temperature is not a table pair
  };
  for (const CodeCase& c : cases) {
    EXPECT_EQ(METRICTOENGLISHFACTOR(c.first, c.second), c.expected)
        << "[" << c.first << "] [" << c.second << "]";
  }
  EXPECT_EQ(ENGLISHTOMETRICFACTOR("SQ_MI   ", "SQ_KM"), 2.5899881103360003);
  EXPECT_EQ(ENGLISHTOMETRICFACTOR("ACRES", "SQ_KM"), 0.0);
  // A temperature needs an offset besides a factor, so the lookup answers 0 and the conversion
  // routines treat this pair in a branch of their own.
  EXPECT_EQ(ENGLISHTOMETRICFACTOR("DEG_F", "DEG_C"), 0.0);
}

TEST(UnitSentinels, SingleSentinelIsTheSingle3_402823E38) {
  // The suffix f rounds the literal to single precision before it is widened. A plain double
  // literal would be a slightly different number, one that no float element could equal.
  EXPECT_EQ(SINGLE_SKIP_SENTINEL, static_cast<double>(3.402823E38f));
  // Both sentinels lie a little below the largest value of their type, so that the largest value
  // and infinity are skipped as well.
  EXPECT_LT(SINGLE_SKIP_SENTINEL, static_cast<double>(std::numeric_limits<float>::max()));
  EXPECT_LT(DOUBLE_SKIP_SENTINEL, std::numeric_limits<double>::max());
  EXPECT_EQ(DOUBLE_SKIP_SENTINEL, 1.79769313486231E308);
}

// ---- The four routines ----------------------------------------------------------------------------------

enum class Routine { MetricDouble, EnglishDouble, MetricSingle, EnglishSingle };

// Takes one of the two double tags: whatever is not MetricDouble goes to the English routine. The
// overload is chosen by the element type of values, not by the tag, so tag and array must agree.
void run(Routine routine, Guarded<double>& values, std::string_view from, std::string_view to,
         std::int32_t& converted) {
  std::span<double> span(values.data(), values.size());
  if (routine == Routine::MetricDouble)
    CONVERTMETRICDOUBLETOENGLISH(span, from, to, converted);
  else
    CONVERTENGLISHDOUBLETOMETRIC(span, from, to, converted);
}

// The single-precision counterpart, with the same rule: pass MetricSingle or EnglishSingle only.
void run(Routine routine, Guarded<float>& values, std::string_view from, std::string_view to,
         std::int32_t& converted) {
  std::span<float> span(values.data(), values.size());
  if (routine == Routine::MetricSingle)
    CONVERTMETRICSINGLETOENGLISH(span, from, to, converted);
  else
    CONVERTENGLISHSINGLETOMETRIC(span, from, to, converted);
}

struct DoubleCase {
  Routine routine;
  const char* from;
  const char* to;
  double in;
  double expected;
  // 0 asks for exact equality, which the untouched values and the sentinel cases rely on.
  double tolerance;
  // Tells whether the pair was recognised, not whether a value changed: it is 1 for a listed pair
  // even if the value is at the sentinel and stays. With 0 the values must come back unchanged.
  std::int32_t converted;
};

TEST(ConvertDouble, Cases) {
  const double big = DOUBLE_SKIP_SENTINEL;
  const DoubleCase cases[] = {
      {Routine::MetricDouble, "MM", "INCHES", 25.4, 1.0, 2.3e-16, 1},
      {Routine::EnglishDouble, "INCHES", "MM", 1.0, 25.4, 0.0, 1},
      {Routine::EnglishDouble, "DEG_F", "DEG_C", 212.0, 100.0, 0.0, 1},
      {Routine::EnglishDouble, "DEG_F", "DEG_C", 32.0, 0.0, 0.0, 1},
      {Routine::EnglishDouble, "DEG_F", "DEG_C", -40.0, -40.0, 0.0, 1},
      {Routine::MetricDouble, "DEG_C", "DEG_F", 100.0, 212.0, 0.0, 1},
      {Routine::MetricDouble, "DEG_C", "DEG_F", -40.0, -40.0, 0.0, 1},
      {Routine::MetricDouble, "DEG_C   ", "DEG_F ", 0.0, 32.0, 0.0, 1},
      // temperature in the wrong routine: not a table pair
      {Routine::EnglishDouble, "DEG_C", "DEG_F", 100.0, 100.0, 0.0, 0},
      {Routine::MetricDouble, "DEG_F", "DEG_C", 212.0, 212.0, 0.0, 0},
      // wrong direction, lower case, same unit
      {Routine::MetricDouble, "INCHES", "MM", 1.0, 1.0, 0.0, 0},
      {Routine::EnglishDouble, "MM", "INCHES", 25.4, 25.4, 0.0, 0},
      {Routine::MetricDouble, "mm", "inches", 25.4, 25.4, 0.0, 0},
      {Routine::MetricDouble, "MM", "MM", 25.4, 25.4, 0.0, 0},
      {Routine::MetricDouble, "SQ_KM", "ACRES", 1.0, 1.0, 0.0, 0},
      {Routine::MetricDouble, "M", "MILES", 1609.344, 1609.344, 0.0, 0},
      {Routine::MetricDouble, "SQ_M", "ACRES", 4046.8564224, 1.0, 2.3e-16, 1},
      {Routine::MetricDouble, "HA", "ACRES", 0.40468564224, 1.0, 2.3e-16, 1},
      {Routine::MetricDouble, "KM", "MILES", 1.609344, 1.0, 2.3e-16, 1},
      {Routine::EnglishDouble, "SQ_MI", "SQ_KM", 1.0, 2.589988110336, 4.5e-16, 1},
      {Routine::EnglishDouble, "AC_FT", "M3", 1.0, 1233.48183754752, 2.3e-13, 1},
      // the undefined value is converted like any other number
      {Routine::MetricDouble, "MM", "INCHES", -1.0E38, -1.0E38 / 25.4, 1.0E22, 1},
      {Routine::EnglishDouble, "INCHES", "MM", -1.0E38, -1.0E38 * 25.4, 0.0, 1},
      // values at or above the sentinel are left untouched, in the table and the temperature branch
      {Routine::MetricDouble, "MM", "INCHES", big, big, 0.0, 1},
      {Routine::EnglishDouble, "INCHES", "MM", std::numeric_limits<double>::max(),
       std::numeric_limits<double>::max(), 0.0, 1},
      {Routine::EnglishDouble, "DEG_F", "DEG_C", big, big, 0.0, 1},
      {Routine::MetricDouble, "DEG_C", "DEG_F", std::numeric_limits<double>::infinity(),
       std::numeric_limits<double>::infinity(), 0.0, 1},
      // just below the sentinel is converted
      {Routine::MetricDouble, "MM", "INCHES", 1.0E308, 1.0E308 / 25.4, 1.0E293, 1},
  };
  for (const DoubleCase& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to + " of " + std::to_string(c.in));
    // Three copies of the input show that the whole array is converted, not just its first
    // element.
    Guarded<double> values(3, c.in);
    // Neither 0 nor 1, so a routine that does not set the flag fails the check.
    std::int32_t converted = -5;
    run(c.routine, values, c.from, c.to, converted);
    EXPECT_EQ(converted, c.converted);
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (c.tolerance == 0.0)
        EXPECT_EQ(values[i], c.expected);
      else
        EXPECT_NEAR(values[i], c.expected, c.tolerance);
    }
    EXPECT_TRUE(values.guards_intact());
  }
}

// The sentinel test applies to each value by itself: the skipped second element does not stop the
// ones after it. 1.0E38 is large but far below the double sentinel, so it is converted.
TEST(ConvertDouble, MixedArrayConvertsEachValueBelowTheSentinel) {
  Guarded<double> values{1.0, DOUBLE_SKIP_SENTINEL, -2.0, 1.0E38, 0.0};
  std::int32_t converted = 0;
  run(Routine::EnglishDouble, values, "FEET", "M", converted);
  EXPECT_EQ(converted, 1);
  EXPECT_EQ(values[0], 0.3048);
  EXPECT_EQ(values[1], DOUBLE_SKIP_SENTINEL);
  EXPECT_EQ(values[2], -2.0 * 0.3048);
  EXPECT_EQ(values[3], 1.0E38 * 0.3048);
  EXPECT_EQ(values[4], 0.0);
  EXPECT_TRUE(values.guards_intact());
}

// NaN compares false with the sentinel, and multiplied by a factor it would still be NaN, so the
// first element must be NaN either way. The flag and the second element show that a NaN does not
// end the conversion or hide the pair.
TEST(ConvertDouble, NaNIsNotBelowTheSentinel) {
  Guarded<double> values{std::numeric_limits<double>::quiet_NaN(), 2.0};
  std::int32_t converted = 0;
  run(Routine::MetricDouble, values, "M", "FEET", converted);
  EXPECT_EQ(converted, 1);
  EXPECT_TRUE(std::isnan(values[0]));
  EXPECT_EQ(values[1], 2.0 * 3.280839895013123);
  EXPECT_TRUE(values.guards_intact());
}

// The flag depends on the pair alone, so an empty array still gets an answer. Reusing one
// variable, which goes 1, 0, 1, also shows that each call sets it afresh. MM to FEET is 0 because
// only M is paired with FEET.
TEST(ConvertDouble, NoValuesStillReportsAListedPair) {
  Guarded<double> values(0);
  std::int32_t converted = -1;
  run(Routine::MetricDouble, values, "MM", "INCHES", converted);
  EXPECT_EQ(converted, 1);
  run(Routine::MetricDouble, values, "MM", "FEET", converted);
  EXPECT_EQ(converted, 0);
  run(Routine::EnglishDouble, values, "DEG_F", "DEG_C", converted);
  EXPECT_EQ(converted, 1);
  EXPECT_TRUE(values.guards_intact());
}

TEST(ConvertDouble, FahrenheitToCelsiusKeepsItsOrderOfOperations) {
  // (v - 32) x 5 / 9, left to right; 98.6 F gives body temperature within a rounding.
  Guarded<double> values{98.6, 50.0};
  std::int32_t converted = 0;
  run(Routine::EnglishDouble, values, "DEG_F", "DEG_C", converted);
  // Compared exactly: multiplying by a 5 / 9 formed beforehand could differ in the last bit. For
  // 50 F the steps are 18 x 5 = 90 and 90 / 9 = 10, with no rounding at all.
  EXPECT_EQ(values[0], (98.6 - 32.0) * 5.0 / 9.0);
  EXPECT_NEAR(values[0], 37.0, 1e-13);
  EXPECT_EQ(values[1], 10.0);
  EXPECT_TRUE(values.guards_intact());
}

// Has no tolerance, unlike DoubleCase: the result is a double value rounded once to single, so the
// expected float can be stated exactly.
struct SingleCase {
  Routine routine;
  const char* from;
  const char* to;
  float in;
  float expected;
  std::int32_t converted;
};

TEST(ConvertSingle, Cases) {
  const float flt_max = std::numeric_limits<float>::max();
  // The same float as SINGLE_SKIP_SENTINEL. Its lower neighbour, formed with nextafter in the
  // cases below, is the largest float that is still converted, so the two cases together fix the
  // limit to one step.
  const float sentinel = 3.402823E38f;
  const SingleCase cases[] = {
      // computed in double, rounded once to single
      {Routine::MetricSingle, "MM", "INCHES", 25.4f, static_cast<float>(0.03937007874015748 * double{25.4f}),
       1},
      {Routine::EnglishSingle, "INCHES", "MM", 1.0f, 25.4f, 1},
      {Routine::EnglishSingle, "DEG_F", "DEG_C", 212.0f, 100.0f, 1},
      {Routine::MetricSingle, "DEG_C", "DEG_F", 100.0f, 212.0f, 1},
      {Routine::MetricSingle, "DEG_C", "DEG_F", 37.0f, 98.6f, 1},
      {Routine::EnglishSingle, "DEG_C", "DEG_F", 100.0f, 100.0f, 0},
      {Routine::MetricSingle, "INCHES", "MM", 1.0f, 1.0f, 0},
      {Routine::MetricSingle, "mm", "INCHES", 1.0f, 1.0f, 0},
      {Routine::EnglishSingle, "SQ_MI  ", "SQ_KM", 1.0f, 2.589988110336f, 1},
      // the single sentinel and anything above it stays
      {Routine::MetricSingle, "MM", "INCHES", sentinel, sentinel, 1},
      {Routine::EnglishSingle, "INCHES", "MM", flt_max, flt_max, 1},
      {Routine::EnglishSingle, "DEG_F", "DEG_C", sentinel, sentinel, 1},
      // the float just below the sentinel is converted
      {Routine::MetricSingle, "MM", "INCHES", std::nextafter(sentinel, 0.0f),
       static_cast<float>(0.03937007874015748 * double{std::nextafter(sentinel, 0.0f)}), 1},
      {Routine::MetricSingle, "MM", "INCHES", -1.0E38f,
       static_cast<float>(0.03937007874015748 * double{-1.0E38f}), 1},
  };
  for (const SingleCase& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to + " of " + std::to_string(c.in));
    Guarded<float> values(4, c.in);
    std::int32_t converted = -5;
    run(c.routine, values, c.from, c.to, converted);
    EXPECT_EQ(converted, c.converted);
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i], c.expected);
    EXPECT_TRUE(values.guards_intact());
  }
}

TEST(ConvertSingle, RoundsTheDoubleProductOnce) {
  // 0.1f x 25.4 in double, then rounded to single, can differ from the single-precision product.
  Guarded<float> values{0.1f, 3.0f, 7.77f};
  std::int32_t converted = 0;
  run(Routine::EnglishSingle, values, "INCHES", "MM", converted);
  EXPECT_EQ(converted, 1);
  // Widening 0.1f to double is exact, so the cast back is the only rounding to single. A factor
  // held as 25.4f would bring in an error of its own before the product is formed.
  EXPECT_EQ(values[0], static_cast<float>(25.4 * double{0.1f}));
  EXPECT_EQ(values[1], static_cast<float>(25.4 * 3.0));
  EXPECT_EQ(values[2], static_cast<float>(25.4 * double{7.77f}));
  EXPECT_TRUE(values.guards_intact());
}

}  // namespace
}  // namespace quorvale
