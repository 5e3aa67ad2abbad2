// Exported entry points of unit conversion, angles and earth distance.
#include <string_view>

#include "abi/abi.hpp"
#include "frame/frame.hpp"
#include "units/units.hpp"

using quorvale::caller_array;

namespace {

// A caller's input text as a view of its stated length (empty for a length of 0 or less).
std::string_view text_view(const char* data, int32_t length) noexcept {
  if (data == nullptr || length <= 0) return {};
  return {data, static_cast<std::size_t>(length)};
}

}  // namespace

extern "C" QUORVALE_API void QUORVALE_CALL CONVERTENGLISHSINGLETOMETRIC(
    float* values, const int32_t* value_count, const char* from_unit, int32_t from_unit_length,
    const char* to_unit, int32_t to_unit_length, int32_t* converted) {
  QV_ENTRY(quorvale::CONVERTENGLISHSINGLETOMETRIC(caller_array(values, *value_count),
                                                  text_view(from_unit, from_unit_length),
                                                  text_view(to_unit, to_unit_length), *converted));
}
QV_DECORATED_ALIAS(CONVERTENGLISHSINGLETOMETRIC)

extern "C" QUORVALE_API void QUORVALE_CALL CONVERTMETRICSINGLETOENGLISH(
    float* values, const int32_t* value_count, const char* from_unit, int32_t from_unit_length,
    const char* to_unit, int32_t to_unit_length, int32_t* converted) {
  QV_ENTRY(quorvale::CONVERTMETRICSINGLETOENGLISH(caller_array(values, *value_count),
                                                  text_view(from_unit, from_unit_length),
                                                  text_view(to_unit, to_unit_length), *converted));
}
QV_DECORATED_ALIAS(CONVERTMETRICSINGLETOENGLISH)

extern "C" QUORVALE_API void QUORVALE_CALL CONVERTENGLISHDOUBLETOMETRIC(
    double* values, const int32_t* value_count, const char* from_unit, int32_t from_unit_length,
    const char* to_unit, int32_t to_unit_length, int32_t* converted) {
  QV_ENTRY(quorvale::CONVERTENGLISHDOUBLETOMETRIC(caller_array(values, *value_count),
                                                  text_view(from_unit, from_unit_length),
                                                  text_view(to_unit, to_unit_length), *converted));
}
QV_DECORATED_ALIAS(CONVERTENGLISHDOUBLETOMETRIC)

extern "C" QUORVALE_API void QUORVALE_CALL CONVERTMETRICDOUBLETOENGLISH(
    double* values, const int32_t* value_count, const char* from_unit, int32_t from_unit_length,
    const char* to_unit, int32_t to_unit_length, int32_t* converted) {
  QV_ENTRY(quorvale::CONVERTMETRICDOUBLETOENGLISH(caller_array(values, *value_count),
                                                  text_view(from_unit, from_unit_length),
                                                  text_view(to_unit, to_unit_length), *converted));
}
QV_DECORATED_ALIAS(CONVERTMETRICDOUBLETOENGLISH)

extern "C" QUORVALE_API void QUORVALE_CALL DMSTORADIAN(const int32_t* packed_angle, double* angle) {
  QV_ENTRY(quorvale::DMSTORADIAN(*packed_angle, *angle));
}
QV_DECORATED_ALIAS(DMSTORADIAN)

extern "C" QUORVALE_API void QUORVALE_CALL EARTHDISTANCE(const double* latitude1, const double* longitude1,
                                                         const double* latitude2, const double* longitude2,
                                                         double* distance) {
  QV_ENTRY(quorvale::EARTHDISTANCE(*latitude1, *longitude1, *latitude2, *longitude2, *distance));
}
QV_DECORATED_ALIAS(EARTHDISTANCE)
