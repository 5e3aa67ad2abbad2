// Units and geodesy: conversion of arrays between metric and English units named by short codes, packed
// degree-minute-second angles, and great-circle distance on a spherical earth. The design storms use the
// double-precision conversions to move depths and areas between millimetres and inches and between square
// kilometres and square miles.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quorvale {

// ---- Unit conversion ----------------------------------------------------------------------------------

// Values at or above these are left untouched by the conversions: a number just below the largest finite
// value of the array's precision (3.402823E38 read as a single, and 1.79769313486231E308).
inline constexpr double SINGLE_SKIP_SENTINEL = 3.4028230607370965E38;
inline constexpr double DOUBLE_SKIP_SENTINEL = 1.79769313486231E308;

// Factor that turns a value in the metric unit into the English unit (value x factor); 0 when the pair
// is not listed. Codes are upper case; trailing blanks are ignored, leading blanks are not.
double METRICTOENGLISHFACTOR(std::string_view metric_code, std::string_view english_code) noexcept;
// Factor that turns a value in the English unit into the metric unit; 0 when the pair is not listed.
double ENGLISHTOMETRICFACTOR(std::string_view english_code, std::string_view metric_code) noexcept;

// Convert values in place (argument block in UnitConversion.cpp). converted = 1 when the pair is listed
// (even for no values), 0 otherwise, in which case the values are not touched.
void CONVERTMETRICSINGLETOENGLISH(std::span<float> values, std::string_view from_unit,
                                  std::string_view to_unit, std::int32_t& converted) noexcept;
void CONVERTENGLISHSINGLETOMETRIC(std::span<float> values, std::string_view from_unit,
                                  std::string_view to_unit, std::int32_t& converted) noexcept;
void CONVERTMETRICDOUBLETOENGLISH(std::span<double> values, std::string_view from_unit,
                                  std::string_view to_unit, std::int32_t& converted) noexcept;
void CONVERTENGLISHDOUBLETOMETRIC(std::span<double> values, std::string_view from_unit,
                                  std::string_view to_unit, std::int32_t& converted) noexcept;

// ---- Angles and earth distance ------------------------------------------------------------------------

// Radius of the spherical earth, kilometres.
inline constexpr double EARTH_RADIUS = 6370.0;
// The shortest distance EARTHDISTANCENOTZERO gives, kilometres.
inline constexpr double EARTH_DISTANCE_FLOOR = 0.001;

// Angle packed as DDDMMSS (degrees x 10000 + minutes x 100 + seconds, every field with the sign of the
// whole) to radians.
void DMSTORADIAN(std::int32_t packed_angle, double& angle) noexcept;
// Great-circle distance (kilometres) between two points given by latitude and longitude in radians.
void EARTHDISTANCE(double latitude1, double longitude1, double latitude2, double longitude2,
                   double& distance) noexcept;
// As EARTHDISTANCE, but never less than EARTH_DISTANCE_FLOOR (identical points included).
void EARTHDISTANCENOTZERO(double latitude1, double longitude1, double latitude2, double longitude2,
                          double& distance) noexcept;

}  // namespace quorvale
