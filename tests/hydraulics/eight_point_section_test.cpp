// Eight-point cross-section hydraulics: conveyance against the closed formulas of the rectangle and the
// trapezoid it describes, dry, level and vertical segments, station order, roughness messages; flow and
// celerity at a depth; normal depth against a bisection of Manning's formula, the iteration's edge cases and
// its safeguards.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "hydraulics/hydraulics.hpp"
#include "section_formulas.hpp"
#include "support/guarded.hpp"

namespace quorvale {
namespace {

using test::EightPoint;
using test::GuardedText;
using test::Trapezoid;
using test::trapezoid_section;

constexpr std::int32_t status_of(std::int32_t routine, std::int32_t message, std::int32_t severity) {
  return routine * 512 + message * 8 + severity;
}

struct Conveyed {
  double area = -1, conveyance = -1, top_width = -1;
  std::int32_t status = -1;
  std::string message;
};

Conveyed convey(const EightPoint& s, double w) {
  GuardedText message(120, "caller's text");
  Conveyed c;
  CONVEYANCE8POINT(w, s.x, s.y, s.n, c.area, c.conveyance, c.top_width, c.status,
                   Text(message.data(), message.length()));
  EXPECT_TRUE(message.guards_intact());
  c.message = message.trimmed();
  return c;
}

struct Flowed {
  double flow = -1, area = -1, top_width = -1, celerity = -1;
  std::int32_t status = -1;
  std::string message;
};

Flowed flow_at(const EightPoint& s, double slope, double depth) {
  GuardedText message(120, "caller's text");
  Flowed f;
  CHANNELFLOW8POINT(slope, s.x, s.y, s.n, depth, f.flow, f.area, f.top_width, f.celerity, f.status,
                    Text(message.data(), message.length()));
  EXPECT_TRUE(message.guards_intact());
  f.message = message.trimmed();
  return f;
}

struct Depth {
  double depth = -1, area = -1, top_width = -1, celerity = -1;
  std::int32_t status = -1;
  std::string message;
};

Depth depth_for(const EightPoint& s, double slope, double q, double estimate = 0.0) {
  GuardedText message(120, "caller's text");
  Depth d;
  CHANNELDEPTH8POINT(slope, s.x, s.y, s.n, q, estimate, d.depth, d.area, d.top_width, d.celerity, d.status,
                     Text(message.data(), message.length()));
  EXPECT_TRUE(message.guards_intact());
  d.message = message.trimmed();
  return d;
}

// ---- Conveyance ---------------------------------------------------------------------------------------

struct ShapeCase {
  double b, z, h;
  double depth;
};

// Depths below the banks: only the main channel is wet, and the section is exactly the trapezoid (z = 0: the
// rectangle with vertical walls, whose wetted height counts in the perimeter).
TEST(Conveyance8Point, MatchesTheFormulasOfTheTrapezoidAndTheRectangle) {
  const ShapeCase cases[] = {{10.0, 2.0, 5.0, 3.0}, {10.0, 0.0, 5.0, 3.0}, {4.0, 1.5, 3.0, 0.25},
                             {25.0, 0.5, 4.0, 3.9}, {0.0, 2.0, 2.0, 1.2},  {6.0, 0.0, 2.0, 0.01}};
  for (const ShapeCase& c : cases) {
    const EightPoint s = trapezoid_section(c.b, c.z, c.h, {0.06, 0.03, 0.07});
    const Trapezoid t{c.b, c.z};
    const Conveyed k = convey(s, c.depth);
    EXPECT_EQ(k.status, 0);
    EXPECT_NEAR(k.area, t.area(c.depth), 1e-12 * t.area(c.depth)) << c.b << " " << c.z;
    EXPECT_NEAR(k.top_width, t.top_width(c.depth), 1e-12 * t.top_width(c.depth));
    EXPECT_NEAR(k.conveyance, t.conveyance(c.depth, 0.03), 1e-12 * t.conveyance(c.depth, 0.03));
    EXPECT_EQ(k.message, "caller's text") << "nothing reported, text left as given";
  }
}

TEST(Conveyance8Point, DryWhenTheSurfaceIsAtOrBelowEveryPoint) {
  const EightPoint s = trapezoid_section(10.0, 2.0, 5.0, {0.06, 0.03, 0.07});
  for (double w : {0.0, -0.5, -1e6}) {
    const Conveyed k = convey(s, w);
    EXPECT_EQ(k.status, 0);
    EXPECT_EQ(k.area, 0.0);
    EXPECT_EQ(k.conveyance, 0.0);
    EXPECT_EQ(k.top_width, 0.0);
  }
}

// The overbank segments 2-3 and 6-7 lie level at the bank elevation: a surface exactly there leaves them
// dry, so a zero n on the overbanks is never looked at and the result is the trapezoid's.
TEST(Conveyance8Point, LevelSegmentAtTheSurfaceIsDryAndItsRoughnessUntested) {
  const EightPoint s = trapezoid_section(10.0, 2.0, 5.0, {0.0, 0.03, 0.0});
  const Trapezoid t{10.0, 2.0};
  const Conveyed k = convey(s, 5.0);
  EXPECT_EQ(k.status, 0);
  EXPECT_NEAR(k.area, t.area(5.0), 1e-12 * t.area(5.0));
  EXPECT_NEAR(k.top_width, 30.0, 1e-12);
  EXPECT_NEAR(k.conveyance, t.conveyance(5.0, 0.03), 1e-12 * t.conveyance(5.0, 0.03));
}

// One unit above the banks the overbanks wet: the main channel holds the trapezoid at bank height plus a
// slab 1 unit deep over its 30-unit top; each overbank holds a 10-unit slab 1 deep and a triangle of its
// rising segment (run 10/3, depth 1).
TEST(Conveyance8Point, OverbankAboveTheBanks) {
  const EightPoint s = trapezoid_section(10.0, 2.0, 5.0, {0.06, 0.03, 0.08});
  const Conveyed k = convey(s, 6.0);
  ASSERT_EQ(k.status, 0);
  const double run = 10.0 / 3.0;
  const double main_area = 100.0 + 30.0, overbank_area = 10.0 + 0.5 * run;
  const double main_perimeter = 10.0 + 2.0 * std::hypot(10.0, 5.0);
  const double overbank_perimeter = 10.0 + std::hypot(run, 1.0);
  const double expected_k = main_area * std::pow(main_area / main_perimeter, test::kP23) / 0.03 +
                            overbank_area * std::pow(overbank_area / overbank_perimeter, test::kP23) / 0.06 +
                            overbank_area * std::pow(overbank_area / overbank_perimeter, test::kP23) / 0.08;
  EXPECT_NEAR(k.area, main_area + 2.0 * overbank_area, 1e-10);
  EXPECT_NEAR(k.top_width, 30.0 + 2.0 * (10.0 + run), 1e-10);
  EXPECT_NEAR(k.conveyance, expected_k, 1e-10 * expected_k);
}

// A section whose stations run the other way (negated) is the mirror image: the same numbers exactly.
TEST(Conveyance8Point, DecreasingStationsGiveTheMirrorImage) {
  const EightPoint s = trapezoid_section(10.0, 2.0, 5.0, {0.06, 0.03, 0.08});
  EightPoint m = s;
  for (std::size_t j = 0; j < 8; ++j) m.x[j] = -s.x[j];
  for (double w : {0.5, 3.0, 5.0, 6.5, 9.0}) {
    const Conveyed a = convey(s, w), b = convey(m, w);
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(a.area, b.area);
    EXPECT_EQ(a.conveyance, b.conveyance);
    EXPECT_EQ(a.top_width, b.top_width);
  }
}

struct OrderCase {
  std::array<double, 8> x;
  const char* message;
};

TEST(Conveyance8Point, StationsOutOfOrderNameTheTwoStations) {
  const OrderCase cases[] = {
      {{0, 10, 5, 20, 30, 40, 50, 60}, "Cross-section stations are out of order: 10., 5."},
      {{0, 10, 20, 30, 40, 50, 60, 59.5}, "Cross-section stations are out of order: 60., 59.5"},
      // Decreasing stations that step back toward point 1.
      {{100, 90, 80, 85, 70, 60, 50, 40}, "Cross-section stations are out of order: 80., 85."},
  };
  for (const OrderCase& c : cases) {
    EightPoint s{c.x, {5, 4, 3, 0, 0, 3, 4, 5}, {0.05, 0.03, 0.05}};
    const Conveyed k = convey(s, 2.0);
    EXPECT_EQ(k.status, status_of(24, 12, 4));
    EXPECT_EQ(k.message, c.message);
    EXPECT_EQ(k.area, UNDEFINED);
    EXPECT_EQ(k.conveyance, UNDEFINED);
    EXPECT_EQ(k.top_width, UNDEFINED);
  }
}

// A wetted subsection with n <= 0 makes the conveyance undefined; area and top width stay valid. With two
// failing subsections the last one's value is quoted.
TEST(Conveyance8Point, WetSubsectionWithoutRoughness) {
  const EightPoint base = trapezoid_section(10.0, 2.0, 5.0, {0.06, 0.03, 0.08});
  struct Case {
    std::array<double, 3> n;
    const char* message;
  } cases[] = {
      {{0.0, 0.03, 0.08}, "Manning's n is zero or negative: 0.0"},
      {{0.06, 0.03, -0.02}, "Manning's n is zero or negative: -0.02"},
      {{-0.5, 0.03, -0.25}, "Manning's n is zero or negative: -0.25"},
      {{0.06, std::numeric_limits<double>::quiet_NaN(), 0.08}, "Manning's n is zero or negative: NaN"}};
  const Conveyed good = convey(base, 6.0);
  for (const Case& c : cases) {
    EightPoint s = base;
    s.n = c.n;
    const Conveyed k = convey(s, 6.0);
    EXPECT_EQ(k.status, status_of(24, 11, 4));
    EXPECT_EQ(k.message, c.message);
    EXPECT_EQ(k.conveyance, UNDEFINED);
    EXPECT_EQ(k.area, good.area);
    EXPECT_EQ(k.top_width, good.top_width);
  }
}

// ---- Flow at a depth ----------------------------------------------------------------------------------

TEST(ChannelFlow8Point, NoDepthGivesZerosWithoutTestingTheSlope) {
  EightPoint s = trapezoid_section(10.0, 2.0, 5.0, {0.0, 0.0, 0.0});
  for (double depth : {0.0, -1.0}) {
    const Flowed f = flow_at(s, -0.5, depth);
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.flow, 0.0);
    EXPECT_EQ(f.area, 0.0);
    EXPECT_EQ(f.top_width, 0.0);
    EXPECT_EQ(f.celerity, 0.0);
    EXPECT_EQ(f.message, "caller's text");
  }
}

TEST(ChannelFlow8Point, NegativeSlopeIsRejected) {
  const EightPoint s = trapezoid_section(10.0, 2.0, 5.0, {0.06, 0.03, 0.08});
  const Flowed f = flow_at(s, -0.001, 2.0);
  EXPECT_EQ(f.status, status_of(23, 13, 4));
  EXPECT_EQ(f.message, "Channel Slope is negative: -0.001");
  EXPECT_EQ(f.flow, UNDEFINED);
  EXPECT_EQ(f.area, UNDEFINED);
  EXPECT_EQ(f.top_width, UNDEFINED);
  EXPECT_EQ(f.celerity, UNDEFINED);
}

TEST(ChannelFlow8Point, ZeroSlopeGivesNoFlowAndNoCelerity) {
  const EightPoint s = trapezoid_section(10.0, 2.0, 5.0, {0.06, 0.03, 0.08});
  const Flowed f = flow_at(s, 0.0, 2.0);
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.flow, 0.0);
  EXPECT_EQ(f.celerity, 0.0);
  EXPECT_NEAR(f.area, (Trapezoid{10.0, 2.0}.area(2.0)), 1e-12);
}

// Flow is Manning's; the celerity is the difference quotient over the 0.01 step above the depth, or below
// it when a section point (here the banks at 5) lies within 0.01 above the surface.
TEST(ChannelFlow8Point, FlowAndCelerityOfTheTrapezoid) {
  const Trapezoid t{10.0, 2.0};
  const double n = 0.03, slope = 0.0004;
  const EightPoint s = trapezoid_section(10.0, 2.0, 5.0, {0.06, n, 0.08});
  struct Case {
    double depth, other;
  } cases[] = {{2.0, 2.01}, {0.3, 0.31}, {4.989, 4.999}, {4.99, 4.98}, {4.995, 4.985}, {5.0, 4.99}};
  for (const Case& c : cases) {
    const Flowed f = flow_at(s, slope, c.depth);
    ASSERT_EQ(f.status, 0);
    const double q = t.flow(c.depth, n, slope);
    const double expected_celerity = (t.flow(c.other, n, slope) - q) / (t.area(c.other) - t.area(c.depth));
    EXPECT_NEAR(f.flow, q, 1e-12 * q) << c.depth;
    EXPECT_NEAR(f.area, t.area(c.depth), 1e-12 * t.area(c.depth));
    EXPECT_NEAR(f.top_width, t.top_width(c.depth), 1e-12 * t.top_width(c.depth));
    EXPECT_NEAR(f.celerity, expected_celerity, 1e-7 * expected_celerity) << c.depth;
  }
}

TEST(ChannelFlow8Point, ConveyanceFailureIsPassedOnAsItsOwn) {
  const EightPoint s = trapezoid_section(10.0, 2.0, 5.0, {0.0, 0.03, 0.08});
  const Flowed f = flow_at(s, 0.001, 6.0);
  EXPECT_EQ(f.status, status_of(24, 11, 4));
  EXPECT_EQ(f.message, "Manning's n is zero or negative: 0.0");
  EXPECT_EQ(f.flow, UNDEFINED);
  EXPECT_EQ(f.area, UNDEFINED);
  EXPECT_EQ(f.top_width, UNDEFINED);
  EXPECT_EQ(f.celerity, UNDEFINED);
}

// A section without width (every station equal) holds no water at any depth: the difference quotient has no
// value, and the celerity is 0 like the flow, never a NaN.
TEST(ChannelFlow8Point, CelerityOfASectionWithoutWidthIsZero) {
  const EightPoint s{{5, 5, 5, 5, 5, 5, 5, 5}, {3, 2, 1, 0, 1, 2, 3, 4}, {0.05, 0.03, 0.05}};
  const Flowed f = flow_at(s, 0.001, 1.5);
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.flow, 0.0);
  EXPECT_EQ(f.area, 0.0);
  EXPECT_EQ(f.celerity, 0.0);
}

// ---- Normal depth -------------------------------------------------------------------------------------

TEST(ChannelDepth8Point, NoFlowGivesZerosWithoutAnyTest) {
  const EightPoint s{{0, 10, 5, 20, 30, 40, 50, 60}, {5, 4, 3, 0, 0, 3, 4, 5}, {0.0, -1.0, 0.0}};
  for (double q : {0.0, -5.0}) {
    const Depth d = depth_for(s, -1.0, q);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.depth, 0.0);
    EXPECT_EQ(d.area, 0.0);
    EXPECT_EQ(d.top_width, 0.0);
    EXPECT_EQ(d.celerity, 0.0);
    EXPECT_EQ(d.message, "caller's text");
  }
}

TEST(ChannelDepth8Point, RejectsSlopeThenRoughnessInThatOrder) {
  const EightPoint good = trapezoid_section(10.0, 2.0, 5.0, {0.06, 0.03, 0.08});
  struct Case {
    double slope;
    std::array<double, 3> n;
    std::array<double, 8> x;
    std::int32_t status;
    const char* message;
  } cases[] = {
      {0.0, {0.0, 0.03, 0.08}, good.x, status_of(20, 13, 4), "Channel slope is zero or negative: 0.0"},
      {-0.002, {0.06, 0.03, 0.08}, good.x, status_of(20, 13, 4), "Channel slope is zero or negative: -0.002"},
      // All three n are tested, wet or not; the first failing one is quoted.
      {0.001, {0.06, -0.01, 0.0}, good.x, status_of(20, 11, 4), "Manning's n is zero or negative: -0.01"},
      {0.001, {0.06, 0.03, 0.0}, good.x, status_of(20, 11, 4), "Manning's n is zero or negative: 0.0"},
      // The left overbank's n alone: the test starts at the first of the three.
      {0.001, {-0.05, 0.03, 0.08}, good.x, status_of(20, 11, 4), "Manning's n is zero or negative: -0.05"},
      // Stations out of order come back as the conveyance routine's own report.
      {0.001,
       {0.06, 0.03, 0.08},
       {0, 10, 5, 20, 30, 40, 50, 60},
       status_of(24, 12, 4),
       "Cross-section stations are out of order: 10., 5."},
  };
  for (const Case& c : cases) {
    EightPoint s = good;
    s.n = c.n;
    s.x = c.x;
    const Depth d = depth_for(s, c.slope, 10.0);
    EXPECT_EQ(d.status, c.status);
    EXPECT_EQ(d.message, c.message);
    EXPECT_EQ(d.depth, UNDEFINED);
    EXPECT_EQ(d.area, UNDEFINED);
    EXPECT_EQ(d.top_width, UNDEFINED);
    EXPECT_EQ(d.celerity, UNDEFINED);
  }
}

struct DepthCase {
  double b, z, n, slope, q, estimate;
};

// The section is exactly a trapezoid below its banks, so the normal depth is that of a plain bisection of
// Manning's formula, to the iteration's tolerance of 0.005; area and top width are those of the depth
// returned, and the celerity the difference quotient there.
TEST(ChannelDepth8Point, AgreesWithABisectionOfManningsFormula) {
  const DepthCase cases[] = {
      {10.0, 2.0, 0.03, 0.0004, 50.0, 0.0},   {10.0, 2.0, 0.03, 0.0004, 50.0, 4.0},
      {10.0, 0.0, 0.03, 0.001, 20.0, 0.0},    {10.0, 0.0, 0.03, 0.001, 0.5, 0.0},
      {4.0, 1.5, 0.045, 0.01, 8.0, 0.0},      {25.0, 0.5, 0.035, 0.0002, 300.0, 0.0},
      {25.0, 0.5, 0.035, 0.0002, 300.0, 0.1}, {2.0, 3.0, 0.02, 0.05, 0.01, 0.0},
  };
  for (const DepthCase& c : cases) {
    const Trapezoid t{c.b, c.z};
    const EightPoint s = trapezoid_section(c.b, c.z, 50.0, {0.06, c.n, 0.08});
    const double expected = test::trapezoid_normal_depth(t, c.n, c.slope, c.q);
    const Depth d = depth_for(s, c.slope, c.q, c.estimate);
    ASSERT_EQ(d.status, 0) << d.message;
    EXPECT_NEAR(d.depth, expected, 0.005) << c.b << " " << c.z << " " << c.q;
    EXPECT_NEAR(d.area, t.area(d.depth), 1e-9 * t.area(d.depth));
    EXPECT_NEAR(d.top_width, t.top_width(d.depth), 1e-9 * t.top_width(d.depth));
    const double q = t.flow(d.depth, c.n, c.slope);
    const double celerity =
        (t.flow(d.depth + 0.01, c.n, c.slope) - q) / (t.area(d.depth + 0.01) - t.area(d.depth));
    EXPECT_NEAR(d.celerity, celerity, 1e-7 * celerity);
  }
}

// The plain iteration transcribed without safeguards, for comparing on inputs where it is well defined.
double plain_depth(const EightPoint& s, double slope, double q, double estimate, bool& converged) {
  double invert = s.y[0];
  for (double e : s.y) invert = std::min(invert, e);
  const double root = std::sqrt(slope);
  auto f = [&](double d) {
    double a, k, t;
    std::int32_t status;
    char text[8];
    CONVEYANCE8POINT(invert + d, s.x, s.y, s.n, a, k, t, status, Text(text, 8));
    return q - root * k;
  };
  double d1 = estimate > 0.0 ? estimate : q / 1.5 / (s.x[5] - s.x[2]);
  double f1 = f(d1);
  double d2 = 1.1 * d1;
  double f2 = f(d2);
  double d3 = d2;
  converged = false;
  for (int k = 1; k <= 20; ++k) {
    if (f1 * f2 < 0.0 && (2.0 * d2 < d1 || 2.0 * d1 < d2))
      d3 = (d1 + d2) / 2.0;
    else
      d3 = d2 - f2 * (d2 - d1) / (f2 - f1);
    if (std::fabs(d3 - d1) <= 0.005 || std::fabs(d3 - d2) <= 0.005) {
      converged = true;
      break;
    }
    const double f3 = f(d3);
    if (f3 * f2 < 0.0 && f1 * f2 < 0.0) {
      d1 = d3;
      f1 = f3;
    } else if (f1 * f2 < 0.0) {
      d2 = d3;
      f2 = f3;
    } else {
      if (std::fabs(f2) < std::fabs(f1)) {
        d1 = d2;
        f1 = f2;
      }
      d2 = d3;
      f2 = f3;
    }
  }
  return d3;
}

// Natural sections with overbanks, over a range of flows from in-bank to well over the banks: the
// safeguards of the iteration change nothing where the plain iteration is well defined.
TEST(ChannelDepth8Point, SafeguardsChangeNothingOnOrdinarySections) {
  const EightPoint sections[] = {
      {{0, 30, 60, 64, 76, 80, 120, 150},
       {104, 101.5, 100.8, 97.2, 97.0, 100.5, 101.0, 103.5},
       {0.08, 0.035, 0.1}},
      trapezoid_section(10.0, 2.0, 5.0, {0.06, 0.03, 0.08}),
      trapezoid_section(3.0, 0.0, 1.5, {0.05, 0.025, 0.05}),
      {{200, 150, 120, 112, 104, 100, 60, 0}, {12, 10, 9.5, 6, 5.8, 9, 10.5, 13}, {0.07, 0.04, 0.06}},
  };
  const double flows[] = {0.2, 3.0, 25.0, 140.0, 600.0, 2500.0};
  int compared = 0;
  for (const EightPoint& s : sections) {
    if (s.x[5] - s.x[2] <= 0.0) continue;  // the plain first estimate needs increasing bank stations
    for (double q : flows) {
      for (double estimate : {0.0, 1.0}) {
        bool converged = false;
        const double plain = plain_depth(s, 0.0008, q, estimate, converged);
        if (!converged || !(plain > 0.0)) continue;
        const Depth d = depth_for(s, 0.0008, q, estimate);
        EXPECT_EQ(d.status, 0);
        EXPECT_EQ(d.depth, plain) << q;
        ++compared;
      }
    }
  }
  EXPECT_GE(compared, 24) << "most ordinary cases converge in the plain iteration";
}

// With stations running from right to left the bank-to-bank difference is negative; the first estimate uses
// the width, so the depth is that of the mirror image.
TEST(ChannelDepth8Point, DecreasingStationsGiveTheMirrorImageDepth) {
  const EightPoint s = trapezoid_section(10.0, 2.0, 5.0, {0.06, 0.03, 0.08});
  EightPoint m = s;
  for (std::size_t j = 0; j < 8; ++j) m.x[j] = -s.x[j];
  for (double q : {1.0, 50.0, 400.0}) {
    const Depth a = depth_for(s, 0.0005, q), b = depth_for(m, 0.0005, q);
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(a.depth, b.depth);
    EXPECT_EQ(a.celerity, b.celerity);
  }
}

// Bank stations that coincide leave no bank-to-bank width for the first estimate: the whole section's width
// is used and the depth is still found.
TEST(ChannelDepth8Point, CoincidentBankStations) {
  const EightPoint s{{0, 10, 20, 20, 20, 20, 30, 40}, {6, 5, 4, 0, 0, 4, 5, 6}, {0.05, 0.03, 0.05}};
  const Depth d = depth_for(s, 0.001, 30.0);
  EXPECT_EQ(d.status, 0) << d.message;
  EXPECT_GT(d.depth, 0.0);
  const Flowed check = flow_at(s, 0.001, d.depth);
  EXPECT_NEAR(check.flow, 30.0, 0.02 * 30.0);
}

// A first estimate so small that both starting residuals are the flow itself gives the secant no step; the
// depth is doubled pass after pass and 20 passes are not enough. The warning comes with the last estimate
// and results computed there.
TEST(ChannelDepth8Point, NotConvergedInTwentyPassesReturnsTheLastEstimate) {
  const EightPoint s = trapezoid_section(10.0, 0.0, 5.0, {0.06, 0.03, 0.08});
  const Depth d = depth_for(s, 0.001, 20.0, 1e-20);
  EXPECT_EQ(d.status, status_of(20, 1, 2));
  EXPECT_EQ(d.message, "Interative solution for channel depth failed to converge");
  ASSERT_TRUE(std::isfinite(d.depth));
  EXPECT_GT(d.depth, 0.0);
  EXPECT_LT(d.depth, 1e-12);
  EXPECT_NEAR(d.area, 10.0 * d.depth, 1e-12 * d.area);
  EXPECT_TRUE(std::isfinite(d.celerity));
}

// Inputs on which the plain iteration divides by zero or leaves the section: never a NaN or an infinity
// with a status of 0.
TEST(ChannelDepth8Point, NeverANonFiniteResultWithoutAReport) {
  const EightPoint sections[] = {
      {{5, 5, 5, 5, 5, 5, 5, 5}, {3, 2, 1, 0, 1, 2, 3, 4}, {0.05, 0.03, 0.05}},
      {{0, 0, 0, 0, 0, 0, 0, 1e-9}, {3, 2, 1, 0, 1, 2, 3, 4}, {0.05, 0.03, 0.05}},
      {{0, 1, 2, 2, 2, 2, 3, 4}, {3, 2, 1, 0, 0, 2, 3, 4}, {0.05, 0.03, 0.05}},
      trapezoid_section(10.0, 2.0, 5.0, {0.06, 0.03, 0.08}),
  };
  for (const EightPoint& s : sections) {
    for (double q : {1e-12, 1.0, 1e6, 1e300}) {
      for (double estimate : {0.0, 1e-300, 1e300, std::numeric_limits<double>::infinity()}) {
        const Depth d = depth_for(s, 0.001, q, estimate);
        if (d.status == 0) {
          EXPECT_TRUE(std::isfinite(d.depth) && std::isfinite(d.area) && std::isfinite(d.top_width) &&
                      std::isfinite(d.celerity))
              << q << " " << estimate << " depth " << d.depth << " celerity " << d.celerity;
          EXPECT_GT(d.depth, 0.0);
        } else {
          EXPECT_EQ(d.status, status_of(20, 1, 2));
        }
      }
    }
  }
}

}  // namespace
}  // namespace quorvale
