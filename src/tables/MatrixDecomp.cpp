// MATRIXDECOMP
//
// Factors an n x n matrix by Gaussian elimination with scaled partial pivoting. Rows are not moved: the
// index vector records which row of the matrix serves as each pivot row.
//
// Arguments, in order:
//   n            in   int32         order of the matrix; n < 1 is an empty system (nothing to do, status 0)
//   matrix       in   double[n*n]   the matrix, column by column: element (i, j) at [i + j n] (0-based)
//   factored     out  double[n*n]   in the matrix's row positions, the upper-triangular factor on and right
//                                   of each pivot row's diagonal, and the elimination multipliers left of
//                                   it; may be the same storage as matrix
//   index        out  int32[n]      index[k] = the 0-based row of the matrix that is pivot row k
//   status_code  out  int32         0, or routine 31 with a message below
//   message      out  text          the text of the message; left as given when nothing is reported
//
// Each row is scaled by 1 / (its largest absolute entry); the pivot of column k is the remaining row with
// the largest |entry| x scale, the first of equal candidates winning.
//
// Status (severity 4; the factored matrix and index vector are partly computed). Only the last message
// number set survives, so a zero row is reported as singular when the last pivot is zero too:
//   message 11, severity 4 — a row of zeros, or a column whose remaining entries are all zero. Text "Cannot
//     solve system of equations. Coefficient matrix contains a zero row."
//   message 12, severity 4 — the last pivot is zero. Text "Cannot solve system of equations. Coefficient
//     matrix is singular."
//   message 13, severity 4 — the work array of row scales cannot be had: factored and index untouched. Text
//     "Cannot allocate memory for dynamic array."
#include <cmath>
#include <cstddef>

#include "tables/tables.hpp"

namespace quorvale {
namespace {
constexpr std::int32_t kZeroRow = 11;
constexpr std::int32_t kSingular = 12;
constexpr std::int32_t kNoMemory = 13;
}  // namespace

void MATRIXDECOMP(std::int32_t n, std::span<const double> matrix, std::span<double> factored,
                  std::span<std::int32_t> index, std::int32_t& status_code, Text message) noexcept {
  std::int32_t message_number = 0;
  const std::size_t order = n > 0 ? static_cast<std::size_t>(n) : 0;
  ScratchArray<double> scale;
  if (order == 0) {
    // An empty system: nothing to factor.
  } else if (!scale.allocate(n)) {
    message_number = kNoMemory;
  } else {
    const double* a = matrix.data();
    double* f = factored.data();
    auto at = [order](std::size_t row, std::size_t column) { return row + column * order; };

    for (std::size_t i = 0; i < order; ++i) {
      index[i] = static_cast<std::int32_t>(i);
      double largest = 0.0;
      for (std::size_t j = 0; j < order; ++j) {
        const double entry = a[at(i, j)];
        f[at(i, j)] = entry;
        if (std::fabs(entry) > largest) largest = std::fabs(entry);
      }
      if (largest <= 0.0) {
        message_number = kZeroRow;
        scale[i] = 0.0;
      } else {
        scale[i] = 1.0 / largest;
      }
    }

    for (std::size_t k = 0; k + 1 < order; ++k) {
      double best = 0.0;
      std::size_t chosen = k;
      for (std::size_t i = k; i < order; ++i) {
        const std::size_t row = static_cast<std::size_t>(index[i]);
        const double candidate = std::fabs(f[at(row, k)]) * scale[row];
        if (candidate > best) {
          best = candidate;
          chosen = i;
        }
      }
      if (best == 0.0) {
        message_number = kZeroRow;
        continue;
      }
      std::swap(index[k], index[chosen]);
      const std::size_t p = static_cast<std::size_t>(index[k]);
      for (std::size_t i = k + 1; i < order; ++i) {
        const std::size_t r = static_cast<std::size_t>(index[i]);
        const double multiplier = f[at(r, k)] / f[at(p, k)];
        f[at(r, k)] = multiplier;
        for (std::size_t j = k + 1; j < order; ++j) f[at(r, j)] = f[at(r, j)] - multiplier * f[at(p, j)];
      }
    }

    if (f[at(static_cast<std::size_t>(index[order - 1]), order - 1)] == 0.0) message_number = kSingular;
  }

  switch (message_number) {
    case kZeroRow:
      message = "Cannot solve system of equations. Coefficient matrix contains a zero row.";
      break;
    case kSingular:
      message = "Cannot solve system of equations. Coefficient matrix is singular.";
      break;
    case kNoMemory:
      message = "Cannot allocate memory for dynamic array.";
      break;
    default:
      break;
  }
  ENCODEERRORCODE(routine::MatrixDecomp, message_number, severity_for_message(message_number), status_code);
}

}  // namespace quorvale
