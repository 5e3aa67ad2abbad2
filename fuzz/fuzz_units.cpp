// Fuzz targets of unit conversion, angles and earth distance.
#include <algorithm>
#include <cstring>

#include "harness.hpp"

namespace {

constexpr const char* kCodes[] = {
    "MM",    "CM",      "M",      "KM",    "INCHES",  "FEET",  "YARDS",  "MILES", "SQ_M",   "SQ_FT",
    "ACRES", "HA",      "SQ_MI",  "SQ_KM", "CC",      "L",     "GALS",   "M3",    "FT3",    "YD3",
    "AC_FT", "THOU_M3", "MIL_M3", "L_S",   "GAL_MIN", "M3_MM", "FT3_IN", "CM_S",  "FT_DAY", "M_S",
    "MI_H",  "W",       "KW",     "HP",    "DEG_C",   "DEG_F", "mm",     " MM"};

// A unit code of arbitrary length (0 included): a listed code, cut or blank-padded, or arbitrary bytes.
void fill_code(qvfuzz::Input& in, qvfuzz::TextBuffer& text) {
  const std::uint8_t pick = in.byte();
  const std::size_t length = static_cast<std::size_t>(text.length());
  if (pick % 8 == 7) {
    for (std::size_t i = 0; i < length; ++i) text.data()[i] = static_cast<char>(in.byte());
    return;
  }
  const char* code = kCodes[pick % (sizeof kCodes / sizeof kCodes[0])];
  std::memcpy(text.data(), code, std::min(length, std::strlen(code)));
}

template <class T, class Fn>
void convert_target(qvfuzz::Input& in, Fn routine) {
  const std::int32_t n = in.count(256);
  qvfuzz::Buffer<T> values(n, &in);
  qvfuzz::TextBuffer from(in.count(12));
  qvfuzz::TextBuffer to(in.count(12));
  fill_code(in, from);
  fill_code(in, to);
  qvfuzz::Buffer<std::int32_t> converted(1);
  // No status: a value within the single or double range may still overflow by the factor (at most a few
  // million, square miles to square metres), so the oracle holds below the range's largest / 1e8.
  qvfuzz::FiniteInputs inputs(static_cast<double>(std::numeric_limits<T>::max()) / 1e8);
  inputs(values.data(), n);
  routine(values.data(), &n, from.data(), from.length(), to.data(), to.length(), converted.data());
  if (converted.data()[0] != 0 && converted.data()[0] != 1) std::abort();
  values.check();
  from.check();
  to.check();
  converted.check();
  if (inputs.all()) qvfuzz::expect_finite("convert", "converted value not finite", values.data(), n);
}

}  // namespace

QV_FUZZ_TARGET(convert_english_single_to_metric) {
  convert_target<float>(in, CONVERTENGLISHSINGLETOMETRIC);
}
QV_FUZZ_TARGET(convert_metric_single_to_english) {
  convert_target<float>(in, CONVERTMETRICSINGLETOENGLISH);
}
QV_FUZZ_TARGET(convert_english_double_to_metric) {
  convert_target<double>(in, CONVERTENGLISHDOUBLETOMETRIC);
}
QV_FUZZ_TARGET(convert_metric_double_to_english) {
  convert_target<double>(in, CONVERTMETRICDOUBLETOENGLISH);
}

QV_FUZZ_TARGET(dms_to_radian) {
  const std::int32_t packed = in.integer();
  qvfuzz::Buffer<double> angle(1);
  DMSTORADIAN(&packed, angle.data());
  // |angle| never exceeds the largest packed value read as degrees.
  if (!(std::fabs(angle.data()[0]) < 3800.0)) std::abort();
  angle.check();
}

QV_FUZZ_TARGET(earth_distance) {
  const double lat1 = in.real(), lon1 = in.real(), lat2 = in.real(), lon2 = in.real();
  qvfuzz::Buffer<double> distance(1);
  EARTHDISTANCE(&lat1, &lon1, &lat2, &lon2, distance.data());
  const double d = distance.data()[0];
  // A finite answer lies between 0 and half the circumference.
  if (std::isfinite(d) && !(d >= 0.0 && d <= 6370.0 * 3.1415926535897936)) std::abort();
  qvfuzz::FiniteInputs inputs;
  if (inputs(lat1)(lon1)(lat2)(lon2).all())
    qvfuzz::expect_finite("earth_distance", "distance not finite", &d, 1);
  distance.check();
}
