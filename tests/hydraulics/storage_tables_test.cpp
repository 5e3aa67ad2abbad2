// Storage-outflow table of an eight-point reach and reservoir capacities: rows against the closed formulas
// of the trapezoid, the top of the table, failures from a row on, the cone for the frustum formula,
// repeated and falling elevations, negative areas, and nothing written outside the stated lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "hydraulics/hydraulics.hpp"
#include "section_formulas.hpp"
#include "support/guarded.hpp"

namespace quorvale {
namespace {

using test::EightPoint;
using test::Guarded;
using test::GuardedText;
using test::Trapezoid;
using test::trapezoid_section;

constexpr std::int32_t status_of(std::int32_t routine, std::int32_t message, std::int32_t severity) {
  return routine * 512 + message * 8 + severity;
}

struct Table {
  std::vector<double> storage, outflow, elevation;
  std::int32_t status = -1;
  std::string message;
};

Table storage_outflow(const EightPoint& s, double length, double slope, double top, std::int32_t rows) {
  const std::size_t n = rows > 0 ? static_cast<std::size_t>(rows) : 0;
  Guarded<double> storage(n, 11.0), outflow(n, 12.0), elevation(n, 13.0);
  GuardedText message(160, "caller's text");
  Table t;
  STORAGEOUTFLOW8POINT(length, slope, s.x, s.y, s.n, top, std::span<double>(storage.data(), n),
                       std::span<double>(outflow.data(), n), std::span<double>(elevation.data(), n), t.status,
                       Text(message.data(), message.length()));
  EXPECT_TRUE(storage.guards_intact() && outflow.guards_intact() && elevation.guards_intact() &&
              message.guards_intact());
  t.storage = storage.values();
  t.outflow = outflow.values();
  t.elevation = elevation.values();
  t.message = message.trimmed();
  return t;
}

// A trapezoidal channel 10 wide with side slopes 2 and banks 5 high, its invert at elevation 100.
EightPoint reach_section(std::array<double, 3> n) {
  EightPoint s = trapezoid_section(10.0, 2.0, 5.0, n);
  for (double& y : s.y) y += 100.0;
  return s;
}

TEST(StorageOutflow8Point, OneRowIsTheInvert) {
  const Table t = storage_outflow(reach_section({0.06, 0.03, 0.08}), 1000.0, 0.001, 0.0, 1);
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.elevation, std::vector<double>{100.0});
  EXPECT_EQ(t.storage, std::vector<double>{0.0});
  EXPECT_EQ(t.outflow, std::vector<double>{0.0});
  EXPECT_EQ(t.message, "caller's text");
}

TEST(StorageOutflow8Point, NoRowsWritesNothing) {
  for (std::int32_t rows : {0, -3}) {
    const Table t = storage_outflow(reach_section({0.06, 0.03, 0.08}), 1000.0, 0.001, 0.0, rows);
    EXPECT_EQ(t.status, 0);
    EXPECT_TRUE(t.storage.empty());
  }
}

// A wanted top within the banks gives equal steps up to it; the rows are the trapezoid's area times the
// reach length and its Manning flow.
TEST(StorageOutflow8Point, RowsUpToAWantedTopBetweenInvertAndCrest) {
  const double length = 1500.0, slope = 0.0009, n = 0.03;
  const Table t = storage_outflow(reach_section({0.0, n, 0.0}), length, slope, 104.0, 9);
  ASSERT_EQ(t.status, 0) << t.message;
  const Trapezoid shape{10.0, 2.0};
  double elevation = 100.0;
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(t.elevation[i], elevation) << "repeated addition of the step";
    const double depth = elevation - 100.0;
    EXPECT_NEAR(t.storage[i], shape.area(depth) * length, 1e-9 * (1.0 + t.storage[i]));
    EXPECT_NEAR(t.outflow[i], shape.flow(depth, n, slope), 1e-12 * (1.0 + t.outflow[i]));
    elevation += 0.5;
  }
  EXPECT_NEAR(t.elevation[8], 104.0, 1e-12);
}

// A wanted top at or below the invert, or at or above the crest (108), is ignored: the table runs to the
// crest.
TEST(StorageOutflow8Point, WantedTopOutsideTheSectionGivesTheCrest) {
  for (double top : {0.0, 100.0, 108.0, 250.0}) {
    const Table t = storage_outflow(reach_section({0.06, 0.03, 0.08}), 1000.0, 0.001, top, 5);
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.elevation[1], 102.0);
    EXPECT_NEAR(t.elevation[4], 108.0, 1e-12);
  }
}

// The crest is the highest of all eight points, wherever it stands: here the second point, at 112, so
// four equal steps from the invert at 100 are 3 each.
TEST(StorageOutflow8Point, CrestAtTheSecondPoint) {
  EightPoint s = reach_section({0.06, 0.03, 0.08});
  s.y[1] = 112.0;
  const Table t = storage_outflow(s, 1000.0, 0.001, 0.0, 5);
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.elevation[1], 103.0);
  EXPECT_NEAR(t.elevation[4], 112.0, 1e-12);
}

// The overbanks, with n = 0, wet only above the banks at 105: rows below are valid, from the first row
// above the banks storage and outflow are undefined.
TEST(StorageOutflow8Point, ZeroRoughnessOnAFloodplainFailsFromTheRowThatWetsIt) {
  const Table t = storage_outflow(reach_section({0.0, 0.03, 0.08}), 1000.0, 0.001, 0.0, 9);  // steps of 1
  EXPECT_EQ(t.status, status_of(33, 11, 4));
  EXPECT_EQ(t.message,
            "Cannot compute storage-outflow table from 8-point cross-section;\n"
            "Manning's n is zero or negative: 0.0");
  const Trapezoid shape{10.0, 2.0};
  for (std::size_t i = 0; i <= 5; ++i) {
    EXPECT_NEAR(t.storage[i], shape.area(static_cast<double>(i)) * 1000.0, 1e-9) << i;
    EXPECT_NE(t.outflow[i], UNDEFINED);
  }
  for (std::size_t i = 6; i < 9; ++i) {
    EXPECT_EQ(t.storage[i], UNDEFINED) << i;
    EXPECT_EQ(t.outflow[i], UNDEFINED) << i;
    EXPECT_EQ(t.elevation[i], 100.0 + static_cast<double>(i)) << "the elevation column is complete";
  }
}

TEST(StorageOutflow8Point, ZeroSlopeKeepsTheFirstStorageOnly) {
  const Table t = storage_outflow(reach_section({0.06, 0.03, 0.08}), 1000.0, 0.0, 0.0, 5);
  EXPECT_EQ(t.status, status_of(33, 13, 4));
  EXPECT_EQ(t.message,
            "Cannot compute storage-outflow table from 8-point cross-section;\n"
            "Channel slope is zero or negative: 0.0");
  EXPECT_EQ(t.storage[0], 0.0);
  EXPECT_EQ(t.outflow[0], 0.0);
  EXPECT_NEAR(t.storage[1], (Trapezoid{10.0, 2.0}.area(2.0)) * 1000.0, 1e-9);
  EXPECT_EQ(t.outflow[1], UNDEFINED);
  for (std::size_t i = 2; i < 5; ++i) {
    EXPECT_EQ(t.storage[i], UNDEFINED);
    EXPECT_EQ(t.outflow[i], UNDEFINED);
  }
}

TEST(StorageOutflow8Point, StationsOutOfOrderFailFromTheSecondRow) {
  EightPoint s = reach_section({0.06, 0.03, 0.08});
  s.x[6] = s.x[4];
  const Table t = storage_outflow(s, 1000.0, 0.001, 0.0, 4);
  EXPECT_EQ(t.status, status_of(33, 12, 4));
  EXPECT_EQ(t.message.substr(0, 65), "Cannot compute storage-outflow table from 8-point cross-section;\n");
  EXPECT_EQ(t.message.substr(65, 39), "Cross-section stations are out of order");
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(t.storage[i], UNDEFINED);
}

// ---- Reservoir capacity -------------------------------------------------------------------------------

struct Capacity {
  std::vector<double> capacity;
  std::int32_t status = -1;
  std::string message;
};

Capacity capacity_of(const std::vector<double>& elevations, const std::vector<double>& areas) {
  const std::size_t n = elevations.size();
  Guarded<double> e(n), a(n), c(n, 77.0);
  for (std::size_t i = 0; i < n; ++i) {
    e[i] = elevations[i];
    a[i] = areas[i];
  }
  GuardedText message(80, "caller's text");
  Capacity r;
  RESERVOIRCAPACITY(std::span<const double>(e.data(), n), std::span<const double>(a.data(), n),
                    std::span<double>(c.data(), n), r.status, Text(message.data(), message.length()));
  EXPECT_TRUE(e.guards_intact() && a.guards_intact() && c.guards_intact() && message.guards_intact());
  r.capacity = c.values();
  r.message = message.trimmed();
  return r;
}

// A cone: the area grows with the square of the height above the apex, and the frustum formula gives the
// exact volume k h^3 / 3 at every point, whatever the spacing.
TEST(ReservoirCapacity, ConeIsExact) {
  const double apex = 210.0, k = 4500.0;
  const std::vector<double> elevations = {210.0, 210.5, 212.0, 212.25, 215.0, 221.0, 230.0};
  std::vector<double> areas;
  for (double e : elevations) areas.push_back(k * (e - apex) * (e - apex));
  const Capacity r = capacity_of(elevations, areas);
  EXPECT_EQ(r.status, 0);
  for (std::size_t i = 0; i < elevations.size(); ++i) {
    const double h = elevations[i] - apex;
    EXPECT_NEAR(r.capacity[i], k * h * h * h / 3.0, 1e-9 * (1.0 + k * h * h * h)) << i;
  }
}

// An elevation that does not rise keeps the capacity, and its area is neither tested nor used; the next
// rising point measures from the elevation just seen with the last area used.
TEST(ReservoirCapacity, RepeatedAndFallingElevations) {
  const Capacity r = capacity_of({10, 12, 12, 11, 13}, {100, 300, -5, 999, 400});
  EXPECT_EQ(r.status, 0);
  const double s2 = 2.0 * (300.0 + 100.0 + std::sqrt(300.0 * 100.0)) / 3.0;
  EXPECT_EQ(r.capacity[0], 0.0);
  EXPECT_NEAR(r.capacity[1], s2, 1e-9);
  EXPECT_EQ(r.capacity[2], r.capacity[1]);
  EXPECT_EQ(r.capacity[3], r.capacity[1]);
  EXPECT_NEAR(r.capacity[4], s2 + 2.0 * (400.0 + 300.0 + std::sqrt(400.0 * 300.0)) / 3.0, 1e-9);
}

TEST(ReservoirCapacity, NegativeAreaMakesLaterRisingPointsUndefined) {
  const Capacity r = capacity_of({1, 2, 3, 4, 4}, {0, 10, -1, 30, 40});
  EXPECT_EQ(r.status, status_of(32, 11, 4));
  EXPECT_EQ(r.message, "Reservoir area is negative: -1.");
  EXPECT_EQ(r.capacity[0], 0.0);
  EXPECT_NEAR(r.capacity[1], 10.0 / 3.0, 1e-12) << "an area of 0 is accepted";
  EXPECT_EQ(r.capacity[2], UNDEFINED);
  EXPECT_EQ(r.capacity[3], UNDEFINED);
  EXPECT_EQ(r.capacity[4], UNDEFINED);
}

// A negative first area with no rising point after it is reported with message 11 and no severity.
TEST(ReservoirCapacity, NegativeFirstAreaWithoutARisingPoint) {
  const Capacity one = capacity_of({5}, {-2.5});
  EXPECT_EQ(one.status, status_of(32, 11, 0));
  EXPECT_EQ(one.message, "Reservoir area is negative: -2.5");
  EXPECT_EQ(one.capacity, std::vector<double>{0.0});
  const Capacity rising = capacity_of({5, 6}, {-2.5, 3});
  EXPECT_EQ(rising.status, status_of(32, 11, 4));
  EXPECT_EQ(rising.capacity[1], UNDEFINED);
}

TEST(ReservoirCapacity, NoPointsWritesNothing) {
  const Capacity r = capacity_of({}, {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.message, "caller's text");
}

}  // namespace
}  // namespace quorvale
