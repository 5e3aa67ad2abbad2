// METRICTOENGLISHFACTOR, ENGLISHTOMETRICFACTOR, CONVERTMETRICSINGLETOENGLISH, CONVERTENGLISHSINGLETOMETRIC,
// CONVERTMETRICDOUBLETOENGLISH, CONVERTENGLISHDOUBLETOMETRIC
//
// Converts an array in place between a metric unit and an English (US customary) unit named by short codes.
// Each factor table holds the pairs of one direction only; a pair is looked up by its first code and then
// by that unit's partners, in the order listed. Temperature ("DEG_C" and "DEG_F") is the only conversion
// with an offset and is handled before the tables.
//
// Arguments of the four conversion routines, in order:
//   values     in/out  float[n] or double[n]  converted in place: new = factor x value, computed in double
//                                             (single-precision arrays round the result to single)
//   from_unit  in      text                   code of the unit the values are in (metric code for the
//                                             metric-to-English routines, English code for the others)
//   to_unit    in      text                   code of the unit wanted
//   converted  out     int32                  1 when the pair is listed (also when n <= 0), 0 when it is not
// Codes match exactly as listed in upper case; trailing blanks are ignored, leading blanks are not. An
// unlisted pair, a pair given in the wrong direction, lower case or a same-unit pair give converted = 0 and
// leave the values untouched.
//
// Values at or above the skip sentinel of the array's precision (SINGLE_SKIP_SENTINEL, DOUBLE_SKIP_SENTINEL:
// the largest finite value and infinity among them) are left as they are; every other value is converted,
// the undefined value -1.0E38 included. A NaN is not below the sentinel and stays NaN.
//
// Status: none; these routines report nothing.
#include <array>

#include "frame/frame.hpp"
#include "units/units.hpp"

namespace quorvale {
namespace {

struct FactorRow {
  std::string_view first;
  std::string_view second;
  double factor;
};

// Metric unit, English unit, factor (the value in the English unit of one metric unit).
constexpr std::array<FactorRow, 25> kMetricToEnglish{{
    {"MM", "INCHES", 0.03937007874015748},     // 1 / 25.4
    {"CM", "INCHES", 0.39370078740157477},     // 1 / 2.54
    {"M", "INCHES", 39.37007874015748},        // 1 / 0.0254
    {"M", "FEET", 3.280839895013123},          // 1 / 0.3048
    {"M", "YARDS", 1.0936132983377078},        // 1 / 0.9144
    {"KM", "MILES", 0.621371192237334},        // 1 / 1.609344
    {"SQ_M", "SQ_FT", 10.763910416709722},     // 1 / 0.09290304
    {"SQ_M", "ACRES", 0.0002471053814671653},  // 1 / 4046.8564224
    {"HA", "ACRES", 2.471053814671653},        // hectares
    {"HA", "SQ_MI", 0.003861021585424458},     // 1 / 258.9988110336
    {"SQ_KM", "SQ_MI", 0.38610215854244584},   // 1 / 2.589988110336
    {"CC", "GALS", 0.00026417},                // US gallons, rounded
    {"L", "GALS", 0.26417},
    {"M3", "GALS", 264.17},
    {"M3", "FT3", 35.314666721488585},         // 1 / 0.028316846592
    {"M3", "YD3", 1.3079506193143922},         // 1 / 0.764554857984
    {"M3", "AC_FT", 0.0008107131937899124},    // 1 / 1233.48183754752
    {"THOU_M3", "AC_FT", 0.8107131937899125},  // thousand m3
    {"MIL_M3", "AC_FT", 810.7131937899125},    // million m3
    {"L_S", "GAL_MIN", 15.85},                 // litres per second to gallons per minute
    {"M3_MM", "FT3_IN", 896.9925347258101},    // m3 per mm to ft3 per inch
    {"CM_S", "FT_DAY", 2834.6456692913384},    // cm per second to feet per day
    {"M_S", "MI_H", 2.2369362920544025},       // 1 / 0.44704
    {"W", "HP", 0.0013410220384902829},        // 1 / 745.6999
    {"KW", "HP", 1.341022038490283},           // 1 / 0.7456999
}};

// English unit, metric unit, factor. The gallon factors are rounded decimals, not exact reciprocals of the
// metric-to-English ones.
constexpr std::array<FactorRow, 25> kEnglishToMetric{{
    {"INCHES", "MM", 25.4},
    {"INCHES", "CM", 2.54},
    {"INCHES", "M", 0.0254},
    {"FEET", "M", 0.3048},
    {"YARDS", "M", 0.9144},
    {"MILES", "KM", 1.609344},
    {"SQ_FT", "SQ_M", 0.09290304},
    {"ACRES", "HA", 0.4046856422400001},
    {"ACRES", "SQ_M", 4046.8564224000006},
    {"SQ_MI", "HA", 258.9988110336},
    {"SQ_MI", "SQ_KM", 2.5899881103360003},
    {"GALS", "CC", 3785.4},
    {"GALS", "L", 3.7854},
    {"GALS", "M3", 0.0037854},
    {"FT3", "M3", 0.028316846592000004},
    {"YD3", "M3", 0.764554857984},
    {"AC_FT", "M3", 1233.4818375475202},
    {"AC_FT", "THOU_M3", 1.23348183754752},
    {"AC_FT", "MIL_M3", 0.0012334818375475203},
    {"GAL_MIN", "L_S", 0.06309},
    {"FT3_IN", "M3_MM", 0.0011148364800000002},
    {"FT_DAY", "CM_S", 0.00035277777777777776},
    {"MI_H", "M_S", 0.44704},
    {"HP", "W", 745.6999},
    {"HP", "KW", 0.7456999},
}};

bool same_code(std::string_view given, std::string_view listed) noexcept {
  return given.substr(0, trimmed_size(given)) == listed;
}

// The rows of one first unit are consecutive: the first unit's block is found, then its partners are
// tried in order; a first unit that matches with no matching partner gives 0.
template <std::size_t N>
double look_up_factor(const std::array<FactorRow, N>& table, std::string_view first,
                      std::string_view second) noexcept {
  std::size_t row = 0;
  while (row < N && !same_code(first, table[row].first)) ++row;
  for (; row < N && same_code(first, table[row].first); ++row) {
    if (same_code(second, table[row].second)) return table[row].factor;
  }
  return 0.0;
}

// The four conversions differ only in the array type, the sentinel, the table and the temperature pair.
template <class T>
void convert(std::span<T> values, double sentinel, double factor_if_listed, bool temperature,
             bool celsius_to_fahrenheit, std::int32_t& converted) noexcept {
  if (temperature) {
    for (T& value : values) {
      const double v = value;
      if (!(v < sentinel)) continue;
      value = static_cast<T>(celsius_to_fahrenheit ? v * 1.8 + 32.0 : (v - 32.0) * 5.0 / 9.0);
    }
    converted = 1;
    return;
  }
  if (factor_if_listed == 0.0) {
    converted = 0;
    return;
  }
  for (T& value : values) {
    const double v = value;
    if (v < sentinel) value = static_cast<T>(factor_if_listed * v);
  }
  converted = 1;
}

bool celsius_to_fahrenheit_pair(std::string_view from_unit, std::string_view to_unit) noexcept {
  return same_code(from_unit, "DEG_C") && same_code(to_unit, "DEG_F");
}

bool fahrenheit_to_celsius_pair(std::string_view from_unit, std::string_view to_unit) noexcept {
  return same_code(from_unit, "DEG_F") && same_code(to_unit, "DEG_C");
}

}  // namespace

double METRICTOENGLISHFACTOR(std::string_view metric_code, std::string_view english_code) noexcept {
  return look_up_factor(kMetricToEnglish, metric_code, english_code);
}

double ENGLISHTOMETRICFACTOR(std::string_view english_code, std::string_view metric_code) noexcept {
  return look_up_factor(kEnglishToMetric, english_code, metric_code);
}

void CONVERTMETRICSINGLETOENGLISH(std::span<float> values, std::string_view from_unit,
                                  std::string_view to_unit, std::int32_t& converted) noexcept {
  const bool temperature = celsius_to_fahrenheit_pair(from_unit, to_unit);
  const double factor = temperature ? 0.0 : METRICTOENGLISHFACTOR(from_unit, to_unit);
  convert(values, SINGLE_SKIP_SENTINEL, factor, temperature, true, converted);
}

void CONVERTENGLISHSINGLETOMETRIC(std::span<float> values, std::string_view from_unit,
                                  std::string_view to_unit, std::int32_t& converted) noexcept {
  const bool temperature = fahrenheit_to_celsius_pair(from_unit, to_unit);
  const double factor = temperature ? 0.0 : ENGLISHTOMETRICFACTOR(from_unit, to_unit);
  convert(values, SINGLE_SKIP_SENTINEL, factor, temperature, false, converted);
}

void CONVERTMETRICDOUBLETOENGLISH(std::span<double> values, std::string_view from_unit,
                                  std::string_view to_unit, std::int32_t& converted) noexcept {
  const bool temperature = celsius_to_fahrenheit_pair(from_unit, to_unit);
  const double factor = temperature ? 0.0 : METRICTOENGLISHFACTOR(from_unit, to_unit);
  convert(values, DOUBLE_SKIP_SENTINEL, factor, temperature, true, converted);
}

void CONVERTENGLISHDOUBLETOMETRIC(std::span<double> values, std::string_view from_unit,
                                  std::string_view to_unit, std::int32_t& converted) noexcept {
  const bool temperature = fahrenheit_to_celsius_pair(from_unit, to_unit);
  const double factor = temperature ? 0.0 : ENGLISHTOMETRICFACTOR(from_unit, to_unit);
  convert(values, DOUBLE_SKIP_SENTINEL, factor, temperature, false, converted);
}

}  // namespace quorvale
