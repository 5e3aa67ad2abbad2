// Least-squares line and parabola, and the factoring and solving of small dense systems.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/guarded.hpp"
#include "tables/tables.hpp"

namespace quorvale {
namespace {

using test::Guarded;
using test::GuardedText;
using test::padded;

// Fits lines and parabolas to small data sets, then factors and solves dense systems, checking
// coefficients, status and message text. fit_line, fit_parabola and factor wrap the routines with
// guarded message storage and return everything they produced. The parabola tests also reach the
// line fit and the matrix factoring, since their reports come through in its status and text. A
// factored matrix and its index must go to MATRIXSOLVE together. Tests that make a scratch request
// fail switch this off again straight after the call.
constexpr double U = UNDEFINED;
constexpr std::int32_t kMessageLength = 120;

// Message numbers from 11 up end in 4, lower ones in 2: code(29, 12) = 29 x 512 + 96 + 4 = 14948
// and code(29, 1) = 29 x 512 + 8 + 2 = 14858.
constexpr std::int32_t code(std::int32_t routine_number, std::int32_t message_number) {
  return routine_number * 512 + message_number * 8 + (message_number >= 11 ? 4 : 2);
}

// Shared by both fits; fit_line never passes c, so it keeps its preset 0.5 there and means
// nothing.
struct Fit {
  double a = 0.5, b = 0.5, c = 0.5;
  std::int32_t status = -1;
  std::string message;  // trimmed
};

Fit fit_line(const std::vector<double>& x, const std::vector<double>& y) {
  GuardedText message(kMessageLength, "as given");
  Fit r;
  LEASTSQUARELINE(x, y, r.a, r.b, r.status, Text(message.data(), message.length()));
  EXPECT_TRUE(message.guards_intact());
  r.message = message.trimmed();
  return r;
}

Fit fit_parabola(const std::vector<double>& x, const std::vector<double>& y) {
  GuardedText message(kMessageLength, "as given");
  Fit r;
  LEASTSQUAREPARABOLA(x, y, r.a, r.b, r.c, r.status, Text(message.data(), message.length()));
  EXPECT_TRUE(message.guards_intact());
  r.message = message.trimmed();
  return r;
}

TEST(LeastSquareLine, Cases) {
  struct Case {
    const char* name;
    std::vector<double> x, y;
    double a, b;
    std::int32_t status;
    const char* message;
  };
  // For the scattered points b = Sxy / Sxx = 4 / 2 = 2 and a = 3 - 2 x 1 = 1. A vertical line has
  // no intercept or slope, so a carries its x, here 2, and b is undefined. Points with an
  // undefined y do not count, which leaves one point in the fourth case.
  const Case cases[] = {
      {"exact line", {0, 1, 2}, {1, 3, 5}, 1, 2, 0, "as given"},
      {"undefined y left out", {0, 1, 5, 2}, {1, 3, U, 5}, 1, 2, 0, "as given"},
      // Residuals -1, +2, -1 around y = 1 + 2x: x_mean = 1, Sxx = 2, Sxy = -1 x 0 + 1 x 4 = 4.
      {"scattered", {0, 1, 2}, {0, 5, 4}, 1, 2, 0, "as given"},
      {"one defined y",
       {0, 1, 2},
       {U, 3, U},
       U,
       U,
       code(29, 12),
       "Insufficient data for least-square fit line."},
      {"no point", {}, {}, U, U, code(29, 12), "Insufficient data for least-square fit line."},
      {"vertical", {2, 2}, {1, 5}, 2, U, code(29, 1), "Least-square fit line is vertical."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Fit r = fit_line(c.x, c.y);
    EXPECT_EQ(r.a, c.a);
    EXPECT_EQ(r.b, c.b);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.message, c.message);
  }
}

// Both calls share one status variable, so the second must overwrite the earlier error with 0, not
// merely leave it alone.
TEST(LeastSquareLine, SuccessAfterFailureReportsNothing) {
  GuardedText message(kMessageLength);
  std::int32_t status = 0;
  double a = 0, b = 0;
  LEASTSQUARELINE(std::vector<double>{1}, std::vector<double>{1}, a, b, status, Text(message.data(), 120));
  EXPECT_EQ(status, code(29, 12));
  LEASTSQUARELINE(std::vector<double>{0, 1, 2}, std::vector<double>{1, 3, 5}, a, b, status,
                  Text(message.data(), 120));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
}

TEST(LeastSquareParabola, Cases) {
  struct Case {
    const char* name;
    std::vector<double> x, y;
    double a, b, c;
    std::int32_t status;
    const char* message;
  };
  // With fewer than three usable points the line fit takes over: c becomes 0 and errors carry
  // routine number 29. With every x equal to 1 the columns for 1, x and x^2 are identical, so the
  // normal equations are singular; the text then has the parabola's own line first and the
  // solver's report after the line break.
  const Case cases[] = {
      {"worked", {0, 1, 2}, {1, 2, 5}, 1, 0, 1, 0, "as given"},
      // y = 1 - 2x + 0.5x^2 on uneven x, one point left out.
      {"exact parabola", {-1, 0, 1, 2, 3, 5, 9}, {3.5, 1, -0.5, -1, U, 3.5, 23.5}, 1, -2, 0.5, 0, "as given"},
      {"two usable points: the line", {0, 1, 2}, {1, 3, U}, 1, 2, 0, 0, "as given"},
      {"two usable points, vertical line",
       {2, 2, 3},
       {1, 5, U},
       2,
       U,
       0,
       code(29, 1),
       "Least-square fit line is vertical."},
      {"one usable point",
       {2, 2, 3},
       {1, U, U},
       U,
       U,
       0,
       code(29, 12),
       "Insufficient data for least-square fit line."},
      {"singular normal equations",
       {1, 1, 1},
       {1, 2, 3},
       U,
       U,
       U,
       code(31, 12),
       "Cannot fit a least-square parabola to data\nCannot solve system of equations. Coefficient matrix is "
       "singular."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Fit r = fit_parabola(c.x, c.y);
    // The undefined marker is compared exactly, while computed coefficients need a tolerance for
    // the rounding in the normal equations.
    if (c.a == U) {
      EXPECT_EQ(r.a, U);
    } else {
      EXPECT_NEAR(r.a, c.a, 1e-9);
    }
    if (c.b == U) {
      EXPECT_EQ(r.b, U);
    } else {
      EXPECT_NEAR(r.b, c.b, 1e-9);
    }
    if (c.c == U) {
      EXPECT_EQ(r.c, U);
    } else {
      EXPECT_NEAR(r.c, c.c, 1e-9);
    }
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.message, c.message);
  }
}

TEST(LeastSquareParabola, ScatteredDataSatisfyTheNormalEquations) {
  // Residuals of a least-squares fit are orthogonal to 1, x and x^2.
  const std::vector<double> x = {0.5, 1.5, 2.0, 3.5, 4.0, 6.0, 7.5};
  const std::vector<double> y = {2.1, 1.2, 1.9, 4.4, 5.3, 13.9, 22.0};
  const Fit r = fit_parabola(x, y);
  // Stops here on failure, since residuals from undefined coefficients would only add misleading
  // failures.
  ASSERT_EQ(r.status, 0);
  double r0 = 0, r1 = 0, r2 = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double residual = y[i] - (r.a + r.b * x[i] + r.c * x[i] * x[i]);
    r0 += residual;
    r1 += residual * x[i];
    r2 += residual * x[i] * x[i];
  }
  EXPECT_NEAR(r0, 0.0, 1e-10);
  EXPECT_NEAR(r1, 0.0, 1e-10);
  // The tolerance is wider because residuals are multiplied by x^2, up to 56.25, which magnifies
  // rounding.
  EXPECT_NEAR(r2, 0.0, 1e-9);
}

TEST(LeastSquareParabola, FactoringWithoutMemory) {
  scratch_fail_nth_request(1);
  const Fit r = fit_parabola({0, 1, 2}, {1, 2, 5});
  // Reset before the checks, so that the forced failure cannot reach a later test.
  scratch_fail_nth_request(0);
  EXPECT_EQ(r.a, U);
  EXPECT_EQ(r.b, U);
  EXPECT_EQ(r.c, U);
  EXPECT_EQ(r.status, code(31, 13));
  EXPECT_EQ(r.message,
            "Cannot fit a least-square parabola to data\nCannot allocate memory for dynamic array.");
}

// ---- factoring and solving -------------------------------------------------------------------------------

struct Factored {
  std::vector<double> f;
  std::vector<std::int32_t> index;
  std::int32_t status = -1;
  std::string message;
};

// rows: the matrix row by row (as it is written down); stored column by column for the routine.
Factored factor(const std::vector<std::vector<double>>& rows) {
  const std::size_t n = rows.size();
  std::vector<double> matrix(n * n);
  for (std::size_t i = 0; i < n; ++i) {
    // Row i, column j goes to i + j x n: the rows {1, 2} and {3, 4} are stored as 1, 3, 2, 4.
    for (std::size_t j = 0; j < n; ++j) matrix[i + j * n] = rows[i][j];
  }
  // The fills -9.5 and -9 let WorkArrayNotAvailableLeavesOutputsAlone prove that nothing was
  // written.
  Guarded<double> f(n * n, -9.5);
  Guarded<std::int32_t> index(n, -9);
  GuardedText message(kMessageLength, "as given");
  Factored r;
  MATRIXDECOMP(static_cast<std::int32_t>(n), matrix, {f.data(), n * n}, {index.data(), n}, r.status,
               Text(message.data(), message.length()));
  EXPECT_TRUE(f.guards_intact());
  EXPECT_TRUE(index.guards_intact());
  EXPECT_TRUE(message.guards_intact());
  r.f = f.values();
  r.index = index.values();
  r.message = message.trimmed();
  return r;
}

TEST(MatrixDecomp, WorkedTwoByTwo) {
  // Scales 1/2 and 1/4; column 1 candidates 1 x 0.5 and 3 x 0.25, so row 2 is the first pivot.
  const Factored r = factor({{1, 2}, {3, 4}});
  EXPECT_EQ(r.status, 0);
  // The index lists zero-based rows in pivot order: 3 x 0.25 = 0.75 beats 1 x 0.5 = 0.5, so row 1
  // comes first. The rows stay where they are in f, which is why the multiplier sits in f[0] and
  // the pivot in f[1].
  EXPECT_EQ(r.index, (std::vector<std::int32_t>{1, 0}));
  const double multiplier = 1.0 / 3.0;
  EXPECT_EQ(r.f[0], multiplier);              // row 1, column 1: the multiplier
  EXPECT_EQ(r.f[2], 2.0 - multiplier * 4.0);  // row 1, column 2: 2 - 4/3
  EXPECT_EQ(r.f[1], 3.0);                     // the pivot row is unchanged
  EXPECT_EQ(r.f[3], 4.0);
  EXPECT_EQ(r.message, "as given");
}

TEST(MatrixDecomp, Failures) {
  const char* zero_row = "Cannot solve system of equations. Coefficient matrix contains a zero row.";
  const char* singular = "Cannot solve system of equations. Coefficient matrix is singular.";
  struct Case {
    const char* name;
    std::vector<std::vector<double>> rows;
    std::int32_t message_number;
    const char* message;
  };
  const Case cases[] = {
      // A zero row is never chosen as a pivot (its scaled candidates are 0), so it ends as the last pivot
      // row with a zero pivot: the later singular report replaces the zero-row one.
      {"zero row", {{0, 0, 0}, {1, 2, 3}, {4, 5, 7}}, 12, singular},
      // Equal candidates 0.5 and 0.5 keep row 1; the last pivot becomes 4 - 2 x 2 = 0.
      {"singular", {{1, 2}, {2, 4}}, 12, singular},
      // A zero row in the last position also makes the last pivot zero: the later report wins.
      {"zero row reported as singular", {{1, 2}, {0, 0}}, 12, singular},
      // Column 1 is zero throughout: no elimination there; the last pivot, 7 - (5/3) x 1, is not zero.
      {"zero column", {{0, 1, 2}, {0, 3, 1}, {0, 5, 7}}, 11, zero_row},
      {"one by one zero", {{0}}, 12, singular},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Factored r = factor(c.rows);
    EXPECT_EQ(r.status, code(31, c.message_number));
    EXPECT_EQ(r.message, c.message);
  }
}

TEST(MatrixDecomp, WorkArrayNotAvailableLeavesOutputsAlone) {
  scratch_fail_nth_request(1);
  const Factored r = factor({{1, 2}, {3, 4}});
  scratch_fail_nth_request(0);
  EXPECT_EQ(r.status, code(31, 13));
  EXPECT_EQ(r.message, "Cannot allocate memory for dynamic array.");
  // Both outputs still hold their fills, so the work array must be requested before anything is
  // stored in them.
  EXPECT_EQ(r.f, std::vector<double>(4, -9.5));
  EXPECT_EQ(r.index, std::vector<std::int32_t>(2, -9));
}

// A system of size 0 succeeds with empty spans and no report.
TEST(MatrixDecomp, EmptySystem) {
  const Factored r = factor({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.message, "as given");
}

TEST(MatrixSolve, SolvesFactoredSystems) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> rows;
    std::vector<double> solution;
  };
  // In the small leading entry case, eliminating with 1e-12 as pivot would need a multiplier of
  // 1e12 and lose about twelve digits, far beyond the tolerance below. Choosing row 2 first avoids
  // this.
  const Case cases[] = {
      {"two by two", {{1, 2}, {3, 4}}, {-1, 2}},
      {"needs pivoting", {{2, 1, 1}, {4, -6, 0}, {-2, 7, 2}}, {1, 1, 2}},
      {"small leading entry", {{1e-12, 1, 0}, {1, 1, 1}, {0, 2, 3}}, {0.5, -1, 3}},
      {"diagonal", {{4, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 8, 0}, {0, 0, 0, 0.5}}, {1, -2, 0.25, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t n = c.rows.size();
    std::vector<double> rhs(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      // The right-hand side is built from the wanted solution, so the answer is known beforehand:
      // {-1, 2} in the first case gives 3 and 5.
      for (std::size_t j = 0; j < n; ++j) rhs[i] += c.rows[i][j] * c.solution[j];
    }
    const Factored f = factor(c.rows);
    // A failed factoring leaves nothing usable to solve with, so the test stops before MATRIXSOLVE
    // is called.
    ASSERT_EQ(f.status, 0);
    Guarded<double> solution(n, -9.5);
    MATRIXSOLVE(static_cast<std::int32_t>(n), f.f, f.index, rhs, {solution.data(), n});
    EXPECT_TRUE(solution.guards_intact());
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(solution[i], c.solution[i], 1e-12) << i;
  }
}

}  // namespace
}  // namespace quorvale
