// Packed angles and great-circle distance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "units/units.hpp"

namespace quorvale {
namespace {

constexpr double kPi = 3.141592653589793;

struct AngleCase {
  std::int32_t packed;
  double degrees;  // the angle the packed value stands for
};

TEST(DmsToRadian, PackedAngles) {
  const AngleCase cases[] = {
      {900000, 90.0},
      {1234530, 123.0 + 45.0 / 60.0 + 30.0 / 3600.0},
      {-300000, -30.0},
      {-1234530, -(123.0 + 45.0 / 60.0 + 30.0 / 3600.0)},  // every field carries the sign
      {0, 0.0},
      {30, 30.0 / 3600.0},
      {-15, -15.0 / 3600.0},
      {4500, 0.75},
      {109900, 10.0 + 99.0 / 60.0},  // 99 minutes: converted as given, 1.65 degrees
      {109999, 10.0 + 99.0 / 60.0 + 99.0 / 3600.0},
      {1800000, 180.0},
      {3600000, 360.0},
      {std::numeric_limits<std::int32_t>::max(), 214748.0 + 36.0 / 60.0 + 47.0 / 3600.0},
      {std::numeric_limits<std::int32_t>::min(), -(214748.0 + 36.0 / 60.0 + 48.0 / 3600.0)},
  };
  for (const AngleCase& c : cases) {
    double angle = -99.0;
    DMSTORADIAN(c.packed, angle);
    EXPECT_NEAR(angle, c.degrees * kPi / 180.0, 4e-16 * std::fabs(c.degrees) + 1e-300) << c.packed;
  }
}

TEST(DmsToRadian, RightAngleAndSixth) {
  double angle = 0.0;
  DMSTORADIAN(900000, angle);
  EXPECT_DOUBLE_EQ(angle, kPi / 2.0);
  DMSTORADIAN(-300000, angle);
  EXPECT_DOUBLE_EQ(angle, -kPi / 6.0);
  DMSTORADIAN(1800000, angle);
  EXPECT_EQ(angle, kPi);
}

struct DistanceCase {
  double lat1, lon1, lat2, lon2;
  double expected;   // km
  double tolerance;  // km
};

TEST(EarthDistance, GreatCircles) {
  const double quarter = 6370.0 * kPi / 2.0;
  const double deg = kPi / 180.0;
  const DistanceCase cases[] = {
      {0.0, 0.0, kPi / 2.0, 0.0, quarter, 1e-9},         // equator to pole
      {kPi / 2.0, 0.0, 0.0, 1.0, quarter, 1e-9},         // pole to any equator point
      {0.0, 0.0, 0.0, kPi / 2.0, quarter, 1e-9},         // a quarter of the equator
      {0.0, 0.0, 0.0, kPi, 2.0 * quarter, 1e-6},         // antipodes on the equator
      {0.0, -kPi / 4.0, 0.0, kPi / 4.0, quarter, 1e-9},  // longitude difference, either sign
      {0.0, kPi / 4.0, 0.0, -kPi / 4.0, quarter, 1e-9},
      {-kPi / 2.0, 0.0, kPi / 2.0, 0.0, 2.0 * quarter, 1e-6},        // pole to pole
      {0.0, 0.0, deg, 0.0, 6370.0 * deg, 1e-9},                      // one degree of a meridian
      {60.0 * deg, 0.0, 60.0 * deg, 2.0 * kPi, 0.0, 1e-4},           // same point, longitude a turn apart
      {45.0 * deg, 0.0, 45.0 * deg, kPi, 6370.0 * kPi / 2.0, 1e-9},  // over the pole
  };
  for (const DistanceCase& c : cases) {
    double distance = -1.0;
    EARTHDISTANCE(c.lat1, c.lon1, c.lat2, c.lon2, distance);
    EXPECT_NEAR(distance, c.expected, c.tolerance)
        << c.lat1 << " " << c.lon1 << " " << c.lat2 << " " << c.lon2;
  }
}

TEST(EarthDistance, SphericalLawOfCosinesAtAnOrdinaryPair) {
  // 40 N 74 W to 51.5 N 0.1 W: by the haversine form, which agrees with the law of cosines at this range.
  const double deg = kPi / 180.0;
  const double lat1 = 40.0 * deg, lon1 = -74.0 * deg, lat2 = 51.5 * deg, lon2 = -0.1 * deg;
  const double h = std::pow(std::sin((lat2 - lat1) / 2.0), 2) +
                   std::cos(lat1) * std::cos(lat2) * std::pow(std::sin((lon2 - lon1) / 2.0), 2);
  const double expected = 6370.0 * 2.0 * std::asin(std::sqrt(h));
  double distance = 0.0;
  EARTHDISTANCE(lat1, lon1, lat2, lon2, distance);
  EXPECT_NEAR(distance, expected, 1e-6);
  double back = 0.0;
  EARTHDISTANCE(lat2, lon2, lat1, lon1, back);
  EXPECT_NEAR(back, distance, 1e-9);
}

TEST(EarthDistance, IdenticalPointsAreExactlyZero) {
  const double points[][2] = {{0.0, 0.0}, {0.7, -1.3}, {kPi / 2.0, 2.0}, {-1.2, 3.0}};
  for (const auto& p : points) {
    double distance = -1.0;
    EARTHDISTANCE(p[0], p[1], p[0], p[1], distance);
    EXPECT_EQ(distance, 0.0);
    double not_zero = -1.0;
    EARTHDISTANCENOTZERO(p[0], p[1], p[0], p[1], not_zero);
    EXPECT_EQ(not_zero, 0.001);
  }
}

TEST(EarthDistance, NearlyIdenticalPointsGiveANumberNotNaN) {
  // Points one unit in the last place apart: the rounded cosine can exceed 1; the distance must still be
  // a small finite number (0 or a few millimetres), never NaN.
  const double lats[] = {0.1, 0.5, 1.0, -0.9, 1.5, -1.4715, -1.464, -1.458};
  const double lons[] = {0.0, 0.37, -2.0, 3.1};
  int above_one = 0;
  for (double lat : lats) {
    for (double lon : lons) {
      for (int which = 0; which < 2; ++which) {
        const double lat2 = which == 0 ? std::nextafter(lat, 2.0) : lat;
        const double lon2 = which == 1 ? std::nextafter(lon, 4.0) : lon;
        const double a = 1.570796326794897 - lat, b = 1.570796326794897 - lat2;
        if (std::cos(a) * std::cos(b) + std::sin(a) * std::sin(b) * std::cos(lon2 - lon) > 1.0) ++above_one;
        double distance = -1.0;
        EARTHDISTANCE(lat, lon, lat2, lon2, distance);
        EXPECT_FALSE(std::isnan(distance)) << lat << " " << lon << " " << which;
        EXPECT_GE(distance, 0.0);
        EXPECT_LT(distance, 1e-3);
        double not_zero = -1.0;
        EARTHDISTANCENOTZERO(lat, lon, lat2, lon2, not_zero);
        EXPECT_EQ(not_zero, 0.001);
      }
    }
  }
  // The data must actually reach the case that needs the clamp.
  EXPECT_GT(above_one, 0);
}

TEST(EarthDistanceNotZero, DistancesAboveTheFloorAreUnchanged) {
  const double pairs[][4] = {{0.0, 0.0, kPi / 2.0, 0.0}, {0.1, 0.2, 0.3, 0.4}, {0.0, 0.0, 1e-6, 0.0}};
  for (const auto& p : pairs) {
    double distance = 0.0, not_zero = 0.0;
    EARTHDISTANCE(p[0], p[1], p[2], p[3], distance);
    EARTHDISTANCENOTZERO(p[0], p[1], p[2], p[3], not_zero);
    ASSERT_GT(distance, 0.001);
    EXPECT_EQ(not_zero, distance);
  }
  // 1e-8 rad of latitude is 6.37e-5 km: raised to the floor.
  double not_zero = 0.0;
  EARTHDISTANCENOTZERO(0.0, 0.0, 1e-8, 0.0, not_zero);
  EXPECT_EQ(not_zero, 0.001);
}

}  // namespace
}  // namespace quorvale
