// MATRIXSOLVE
//
// Solves a system factored by MATRIXDECOMP for one right-hand side: forward substitution with the stored
// multipliers, then back substitution with the upper factor, both in pivot order.
//
// Arguments, in order:
//   n         in   int32        order of the system
//   factored  in   double[n*n]  the factored matrix of MATRIXDECOMP (column by column)
//   index     in   int32[n]     its index vector (0-based rows)
//   rhs       in   double[n]    right-hand side, in the matrix's row order
//   solution  out  double[n]    the solution; must not share storage with rhs
//
// With r_k = index[k]:
//   forward:   x(k) = rhs(r_k) - sum_{j<k} factored(r_k, j) x(j)
//   backward:  x(k) = (x(k) - sum_{j>k} factored(r_k, j) x(j)) / factored(r_k, k)
// There is no test for a zero divisor: MATRIXDECOMP must have returned status code 0. Reports nothing.
#include <cstddef>

#include "tables/tables.hpp"

namespace quorvale {

void MATRIXSOLVE(std::int32_t n, std::span<const double> factored, std::span<const std::int32_t> index,
                 std::span<const double> rhs, std::span<double> solution) noexcept {
  if (n < 1) return;
  const std::size_t order = static_cast<std::size_t>(n);
  const double* f = factored.data();
  auto at = [order](std::size_t row, std::size_t column) { return row + column * order; };

  for (std::size_t k = 0; k < order; ++k) {
    const std::size_t r = static_cast<std::size_t>(index[k]);
    double sum = 0.0;
    for (std::size_t j = 0; j < k; ++j) sum += f[at(r, j)] * solution[j];
    solution[k] = rhs[r] - sum;
  }
  for (std::size_t k = order; k-- > 0;) {
    const std::size_t r = static_cast<std::size_t>(index[k]);
    double sum = 0.0;
    for (std::size_t j = k + 1; j < order; ++j) sum += f[at(r, j)] * solution[j];
    solution[k] = (solution[k] - sum) / f[at(r, k)];
  }
}

}  // namespace quorvale
