// Exported entry points of unit conversion, angles and earth distance.
#include <string_view>

#include "abi/abi.hpp"
#include "frame/frame.hpp"
#include "units/units.hpp"

using quorvale::caller_array;
using quorvale::abi::input_text;

// Exposes unit conversion, angle conversion and earth distance under C linkage. The four
// converters share one argument layout and differ in direction and in element type; they take a
// writable values array and no separate output array, so a caller who needs the original numbers
// must keep a copy. None of these entry points has a status or message parameter: the converters
// report through converted, the other two just through their result.
extern "C" QUORVALE_API void QUORVALE_CALL CONVERTENGLISHSINGLETOMETRIC(
    float* values, const int32_t* value_count, const char* from_unit, int32_t from_unit_length,
    const char* to_unit, int32_t to_unit_length, int32_t* converted) {
  // Both unit names carry their own by-value length right after the text, so the lengths are not
  // gathered at the end of the argument list.
  QV_ENTRY(quorvale::CONVERTENGLISHSINGLETOMETRIC(caller_array(values, *value_count),
                                                  input_text(from_unit, from_unit_length),
                                                  input_text(to_unit, to_unit_length), *converted));
}
QV_DECORATED_ALIAS(CONVERTENGLISHSINGLETOMETRIC)

extern "C" QUORVALE_API void QUORVALE_CALL CONVERTMETRICSINGLETOENGLISH(
    float* values, const int32_t* value_count, const char* from_unit, int32_t from_unit_length,
    const char* to_unit, int32_t to_unit_length, int32_t* converted) {
  // Has the same signature as CONVERTENGLISHSINGLETOMETRIC, so the compiler cannot catch a call in
  // the wrong direction.
  QV_ENTRY(quorvale::CONVERTMETRICSINGLETOENGLISH(caller_array(values, *value_count),
                                                  input_text(from_unit, from_unit_length),
                                                  input_text(to_unit, to_unit_length), *converted));
}
QV_DECORATED_ALIAS(CONVERTMETRICSINGLETOENGLISH)

extern "C" QUORVALE_API void QUORVALE_CALL CONVERTENGLISHDOUBLETOMETRIC(
    double* values, const int32_t* value_count, const char* from_unit, int32_t from_unit_length,
    const char* to_unit, int32_t to_unit_length, int32_t* converted) {
  // value_count counts elements, not bytes: 100 values occupy 800 bytes here but 400 in the
  // single-precision variants, so a float buffer passed by an untyped caller would be overrun.
  QV_ENTRY(quorvale::CONVERTENGLISHDOUBLETOMETRIC(caller_array(values, *value_count),
                                                  input_text(from_unit, from_unit_length),
                                                  input_text(to_unit, to_unit_length), *converted));
}
QV_DECORATED_ALIAS(CONVERTENGLISHDOUBLETOMETRIC)

extern "C" QUORVALE_API void QUORVALE_CALL CONVERTMETRICDOUBLETOENGLISH(
    double* values, const int32_t* value_count, const char* from_unit, int32_t from_unit_length,
    const char* to_unit, int32_t to_unit_length, int32_t* converted) {
  // The from and to texts keep their order in both directions; the function name, not the argument
  // order, selects metric to English.
  QV_ENTRY(quorvale::CONVERTMETRICDOUBLETOENGLISH(caller_array(values, *value_count),
                                                  input_text(from_unit, from_unit_length),
                                                  input_text(to_unit, to_unit_length), *converted));
}
QV_DECORATED_ALIAS(CONVERTMETRICDOUBLETOENGLISH)

extern "C" QUORVALE_API void QUORVALE_CALL DMSTORADIAN(const int32_t* packed_angle, double* angle) {
  // The whole angle arrives in one 32-bit integer, so it must be packed before the call; the
  // result is a double.
  QV_ENTRY(quorvale::DMSTORADIAN(*packed_angle, *angle));
}
QV_DECORATED_ALIAS(DMSTORADIAN)

extern "C" QUORVALE_API void QUORVALE_CALL EARTHDISTANCE(const double* latitude1, const double* longitude1,
                                                         const double* latitude2, const double* longitude2,
                                                         double* distance) {
  // Latitude comes before longitude for both points. All four are plain doubles, so a swapped pair
  // compiles and goes unnoticed here.
  QV_ENTRY(quorvale::EARTHDISTANCE(*latitude1, *longitude1, *latitude2, *longitude2, *distance));
}
QV_DECORATED_ALIAS(EARTHDISTANCE)
