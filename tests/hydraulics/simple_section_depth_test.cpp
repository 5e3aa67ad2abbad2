// Normal depth of circular conduits and trapezoids: input tests and their order, the full-pipe limit, the
// depth against independent solutions (segment geometry, Manning's formula by bisection), the celerity
// against the derivative of Manning's formula, non-convergence, and inputs that leave the section.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "hydraulics/hydraulics.hpp"
#include "section_formulas.hpp"
#include "support/guarded.hpp"

namespace quorvale {
namespace {

using test::Circle;
using test::GuardedText;
using test::Trapezoid;

constexpr std::int32_t status_of(std::int32_t routine, std::int32_t message, std::int32_t severity) {
  return routine * 512 + message * 8 + severity;
}

struct Depth {
  double depth = -1, area = -1, top_width = -1, celerity = -1;
  std::int32_t status = -1;
  std::string message;
};

Depth circle(double slope, double n, double diameter, double q) {
  GuardedText message(120, "caller's text");
  Depth d;
  CHANNELDEPTHCIRCLE(slope, n, diameter, q, d.depth, d.area, d.top_width, d.celerity, d.status,
                     Text(message.data(), message.length()));
  EXPECT_TRUE(message.guards_intact());
  d.message = message.trimmed();
  return d;
}

Depth prism(double slope, double n, double b, double z, double q, double estimate = 0.0) {
  GuardedText message(120, "caller's text");
  Depth d;
  CHANNELDEPTHPRISM(slope, n, b, z, q, estimate, d.depth, d.area, d.top_width, d.celerity, d.status,
                    Text(message.data(), message.length()));
  EXPECT_TRUE(message.guards_intact());
  d.message = message.trimmed();
  return d;
}

// Kinematic-wave coefficient of the conduit, Q = alpha A^1.25.
double circle_alpha(double slope, double n, double d) {
  return (0.503 / n) * std::sqrt(slope) * std::pow(d, 0.1666666716337204);
}

// ---- Circle -------------------------------------------------------------------------------------------

TEST(ChannelDepthCircle, NoFlowGivesZerosWithoutAnyTest) {
  for (double q : {0.0, -3.0}) {
    const Depth d = circle(0.0, 0.0, 0.0, q);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.depth, 0.0);
    EXPECT_EQ(d.area, 0.0);
    EXPECT_EQ(d.top_width, 0.0);
    EXPECT_EQ(d.celerity, 0.0);
    EXPECT_EQ(d.message, "caller's text");
  }
}

struct RejectCase {
  double slope, n, d;
  std::int32_t message_number;
  const char* message;
};

TEST(ChannelDepthCircle, RejectsRoughnessThenDiameterThenSlope) {
  const RejectCase cases[] = {
      {0.0, 0.0, 0.0, 11, "Manning's n is zero or negative: 0.0"},
      {0.001, -0.013, 1.0, 11, "Manning's n is zero or negative: -0.013"},
      {0.0, 0.013, -2.5, 12, "Channel diameter is zero or negative: -2.5"},
      {0.0, 0.013, 1.0, 13, "Channel slope is zero or negative: 0.0"},
      {-0.01, 0.013, 1.0, 13, "Channel slope is zero or negative: -0.01"},
  };
  for (const RejectCase& c : cases) {
    const Depth d = circle(c.slope, c.n, c.d, 0.5);
    EXPECT_EQ(d.status, status_of(21, c.message_number, 4));
    EXPECT_EQ(d.message, c.message);
    EXPECT_EQ(d.depth, UNDEFINED);
    EXPECT_EQ(d.area, UNDEFINED);
    EXPECT_EQ(d.top_width, UNDEFINED);
    EXPECT_EQ(d.celerity, UNDEFINED);
  }
}

// An area above 0.65 D^2 is the limit of part-full flow: depth 0.771 D, top width there (about 0.84 D),
// area and celerity from the power law.
TEST(ChannelDepthCircle, FullPipeLimit) {
  const double slope = 0.002, n = 0.013, diameter = 1.2;
  const double alpha = circle_alpha(slope, n, diameter);
  const double q = alpha * std::pow(0.7 * diameter * diameter, 1.25);
  const Depth d = circle(slope, n, diameter, q);
  EXPECT_EQ(d.status, status_of(21, 2, 2));
  EXPECT_EQ(
      d.message,
      "Flow area is greater than 0.65 * diameter-squared.\nDepth and top width are assumed to be constant.");
  EXPECT_EQ(d.depth, 0.771 * diameter);
  EXPECT_NEAR(d.top_width, 2.0 * std::sqrt(0.771 * 0.229) * diameter, 1e-12);
  EXPECT_NEAR(d.top_width / diameter, 0.84, 0.001);
  EXPECT_NEAR(d.area, 0.7 * diameter * diameter, 1e-9);
  EXPECT_NEAR(d.celerity, 1.25 * alpha * std::pow(d.area, 0.25), 1e-12);
}

struct CircleCase {
  double slope, n, d, fill;  // fill: the depth, as a fraction of D, whose segment area the flow fills
};

// Part full: the area is the power law's, and the depth is the segment depth of that area to Newton's
// tolerance of 0.01 (checked against a bisection of the exact segment geometry). The power law itself is
// an approximation of Manning's formula for the circle, within about 2 % of the diameter in depth.
TEST(ChannelDepthCircle, DepthHoldsThePowerLawArea) {
  const CircleCase cases[] = {{0.001, 0.013, 1.0, 0.5},  {0.001, 0.013, 1.0, 0.1},  {0.02, 0.015, 0.3, 0.3},
                              {0.0005, 0.012, 3.0, 0.7}, {0.001, 0.013, 1.0, 0.75}, {0.004, 0.02, 2.0, 0.2}};
  for (const CircleCase& c : cases) {
    const Circle shape{c.d};
    const double alpha = circle_alpha(c.slope, c.n, c.d);
    const double q = alpha * std::pow(shape.area(c.fill * c.d), 1.25);
    const Depth d = circle(c.slope, c.n, c.d, q);
    ASSERT_EQ(d.status, 0) << d.message;
    const double area = std::pow(q / alpha, 0.800000011920929);
    EXPECT_NEAR(d.area, area, 1e-12 * area);
    const double y = test::bisect([&](double y) { return shape.area(y) - area; }, 0.0, c.d);
    EXPECT_NEAR(d.depth, y, 0.01) << c.d << " " << c.fill;
    EXPECT_NEAR(d.top_width, shape.top_width(d.depth), 1e-9);
    EXPECT_NEAR(d.celerity, 1.25 * alpha * std::pow(area, 0.25), 1e-12 * d.celerity);
    const double manning =
        test::bisect([&](double y) { return shape.manning_flow(y, c.n, c.slope) - q; }, 1e-9, c.d * 0.93);
    EXPECT_NEAR(d.depth, manning, 0.02 * c.d + 0.01);
  }
}

// Tiny and near-full flows start far from the root; every Newton estimate stays inside the conduit.
TEST(ChannelDepthCircle, NewtonStaysInsideTheConduit) {
  for (double q : {1e-9, 1e-6, 1e-3, 0.5, 1.2, 1.4}) {
    const Depth d = circle(0.003, 0.013, 1.0, q);
    if (d.status == 0) {
      EXPECT_GT(d.depth, 0.0) << q;
      EXPECT_LT(d.depth, 1.0) << q;
      EXPECT_TRUE(std::isfinite(d.top_width) && std::isfinite(d.celerity));
    } else {
      EXPECT_EQ(d.status, status_of(21, 2, 2)) << q;
    }
  }
}

// ---- Trapezoid ----------------------------------------------------------------------------------------

TEST(ChannelDepthPrism, NoFlowGivesTheBottomWidthWithoutAnyTest) {
  for (double q : {0.0, -1.0}) {
    const Depth d = prism(0.0, 0.0, 7.5, -1.0, q);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.depth, 0.0);
    EXPECT_EQ(d.area, 0.0);
    EXPECT_EQ(d.top_width, 7.5);
    EXPECT_EQ(d.celerity, 0.0);
    EXPECT_EQ(d.message, "caller's text");
  }
}

TEST(ChannelDepthPrism, RejectsRoughnessThenSideSlopeThenSlope) {
  const struct {
    double slope, n, z;
    std::int32_t message_number;
    const char* message;
  } cases[] = {
      {0.0, 0.0, -1.0, 11, "Manning's n is zero or negative: 0.0"},
      {0.0, 0.03, -1.0, 12, "Channel side slope is negative: -1."},
      {0.0, 0.03, 0.0, 13, "Channel slope is zero or negative: 0.0"},
      {-1e-5, 0.03, 2.0, 13, "Channel slope is zero or negative: -1.0000E-05"},
  };
  for (const auto& c : cases) {
    const Depth d = prism(c.slope, c.n, 5.0, c.z, 10.0);
    EXPECT_EQ(d.status, status_of(22, c.message_number, 4));
    EXPECT_EQ(d.message, c.message);
    EXPECT_EQ(d.depth, UNDEFINED);
    EXPECT_EQ(d.area, UNDEFINED);
    EXPECT_EQ(d.top_width, UNDEFINED);
    EXPECT_EQ(d.celerity, UNDEFINED);
  }
}

// Vertical sides (z = 0) and no bottom width hold no flow: message 14 after the other input tests, all four
// outputs undefined. (Such a section used to come back with a NaN celerity and only warning 1, and the
// prism Muskingum-Cunge router then lost the inflow.) With sloping sides a zero or negative bottom stays
// accepted: the sides hold the flow.
TEST(ChannelDepthPrism, RejectsARectangleWithoutWidth) {
  const struct {
    double slope, b, z;
    std::int32_t message_number;
    const char* message;
  } cases[] = {
      {0.001, 0.0, 0.0, 14, "Rectangular channel bottom width is zero or negative: 0.0"},
      {0.001, -2.5, 0.0, 14, "Rectangular channel bottom width is zero or negative: -2.5"},
      {0.001, std::nan(""), 0.0, 14, nullptr},
      {0.0, 0.0, 0.0, 13, "Channel slope is zero or negative: 0.0"},  // the slope is tested first
  };
  for (const auto& c : cases) {
    const Depth d = prism(c.slope, 0.03, c.b, c.z, 1.0);
    EXPECT_EQ(d.status, status_of(22, c.message_number, 4)) << c.b;
    if (c.message) EXPECT_EQ(d.message, c.message);
    EXPECT_EQ(d.depth, UNDEFINED);
    EXPECT_EQ(d.area, UNDEFINED);
    EXPECT_EQ(d.top_width, UNDEFINED);
    EXPECT_EQ(d.celerity, UNDEFINED);
  }
  for (double b : {0.0, -1.0}) {
    const Depth d = prism(0.001, 0.03, b, 2.0, 5.0);
    EXPECT_NE(d.status, status_of(22, 14, 4)) << b;
  }
}

struct PrismCase {
  double slope, n, b, z, q, estimate;
};

// The depth agrees with a plain bisection of Manning's formula to Newton's tolerance; area, top width and
// celerity are those of the returned depth, the celerity being the derivative dQ/dA of Manning's formula.
TEST(ChannelDepthPrism, AgreesWithABisectionOfManningsFormula) {
  const PrismCase cases[] = {
      {0.0004, 0.03, 10.0, 2.0, 50.0, 0.0},   {0.0004, 0.03, 10.0, 2.0, 50.0, 9.0},
      {0.001, 0.03, 10.0, 0.0, 20.0, 0.0},    {0.01, 0.045, 4.0, 1.5, 8.0, 0.0},
      {0.0002, 0.035, 25.0, 0.5, 300.0, 0.0}, {0.05, 0.02, 0.0, 3.0, 0.01, 0.0},
      {0.001, 0.013, 1.0, 0.0, 0.001, 0.0},   {0.0001, 0.05, 60.0, 3.0, 2000.0, 0.0},
  };
  for (const PrismCase& c : cases) {
    const Trapezoid t{c.b, c.z};
    const Depth d = prism(c.slope, c.n, c.b, c.z, c.q, c.estimate);
    ASSERT_EQ(d.status, 0) << d.message;
    EXPECT_NEAR(d.depth, test::trapezoid_normal_depth(t, c.n, c.slope, c.q), 0.01) << c.b << " " << c.z;
    EXPECT_NEAR(d.area, t.area(d.depth), 1e-12 * t.area(d.depth));
    EXPECT_NEAR(d.top_width, t.top_width(d.depth), 1e-12 * t.top_width(d.depth));
    const double h = 1e-6 * d.depth;
    const double derivative = (t.flow(d.depth + h, c.n, c.slope) - t.flow(d.depth - h, c.n, c.slope)) /
                              (t.area(d.depth + h) - t.area(d.depth - h));
    EXPECT_NEAR(d.celerity, derivative, 1e-6 * derivative);
  }
}

// z = 0 is a rectangle: s = 1, T = B, and the celerity reduces to V (5 B^2 + 6 B y) / (3 B (B + 2 y)).
TEST(ChannelDepthPrism, RectangleCelerity) {
  const double slope = 0.002, n = 0.025, b = 6.0;
  const Depth d = prism(slope, n, b, 0.0, 15.0);
  ASSERT_EQ(d.status, 0);
  const double y = d.depth;
  const double v = std::sqrt(slope) / n * std::pow(b * y / (b + 2.0 * y), test::kP23);
  EXPECT_EQ(d.top_width, b);
  EXPECT_NEAR(d.celerity, v * (5.0 * b * b + 6.0 * b * y) / (3.0 * b * (b + 2.0 * y)), 1e-12 * d.celerity);
}

// A first estimate of 0 starts Newton from Q / 3: the same iteration as an estimate of Q / 3.
TEST(ChannelDepthPrism, ZeroEstimateStartsFromAThirdOfTheFlow) {
  for (double q : {3.0, 12.0, 90.0}) {
    const Depth a = prism(0.001, 0.03, 5.0, 1.0, q, 0.0);
    const Depth b = prism(0.001, 0.03, 5.0, 1.0, q, q / 3.0);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.depth, b.depth);
    EXPECT_EQ(a.celerity, b.celerity);
  }
}

// From a start of 10^6 the Newton steps shrink the depth by about a third each time: 20 steps leave it far
// above the normal depth, which is returned with the warning and results computed at it.
TEST(ChannelDepthPrism, NotConvergedInTwentySteps) {
  const double slope = 0.001, n = 0.03, b = 1.0, z = 2.0;
  const Depth d = prism(slope, n, b, z, 5.0, 1e6);
  EXPECT_EQ(d.status, status_of(22, 1, 2));
  EXPECT_EQ(d.message, "Interative solution for channel depth failed to converge");
  const double root = test::trapezoid_normal_depth({b, z}, n, slope, 5.0);
  EXPECT_GT(d.depth, 10.0 * root);
  EXPECT_NEAR(d.area, (z * d.depth + b) * d.depth, 1e-12 * d.area);
  EXPECT_TRUE(std::isfinite(d.celerity));
}

// Sections the routine does not reject but that hold no water at small depths (a negative bottom width
// between sloping sides), and extreme flows: never a NaN or an infinity with a status of 0. (The rectangle
// of no width this once accepted is now rejected: RejectsARectangleWithoutWidth.)
TEST(ChannelDepthPrism, NeverANonFiniteResultWithoutAReport) {
  const struct {
    double b, z, q, estimate;
  } cases[] = {{-1.0, 2.0, 0.001, 1.0},
               {-1.0, 2.0, 5.0, 0.0},
               {10.0, 2.0, 1e300, 0.0},
               {10.0, 2.0, 1e-300, 0.0},
               {10.0, 0.0, 5.0, 1e300}};
  for (const auto& c : cases) {
    const Depth d = prism(0.001, 0.03, c.b, c.z, c.q, c.estimate);
    if (d.status == 0) {
      EXPECT_TRUE(std::isfinite(d.depth) && std::isfinite(d.area) && std::isfinite(d.top_width) &&
                  std::isfinite(d.celerity))
          << c.b << " " << c.z << " " << c.q;
      EXPECT_GT(d.depth, 0.0);
    } else {
      EXPECT_EQ(d.status, status_of(22, 1, 2)) << c.b << " " << c.z << " " << c.q;
    }
  }
}

}  // namespace
}  // namespace quorvale
