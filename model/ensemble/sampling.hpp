// The numbers behind the members: a seeded generator, the standard normal quantile, Cholesky factors
// and Iman and Conover's reordering for rank correlations.
#pragma once

#include <cstdint>
#include <vector>

namespace quorvale::ensemble {

// xoshiro256** seeded through splitmix64: the same stream from the same seed on every machine.
class Generator {
 public:
  explicit Generator(std::uint64_t seed);
  std::uint64_t next();
  double uniform();                      // in (0, 1), never 0 or 1
  std::uint64_t below(std::uint64_t n);  // uniform in [0, n)

 private:
  std::uint64_t s_[4];
};

// The standard normal quantile (Acklam's rational approximation refined by one Halley step).
double normal_quantile(double p);
double normal_cdf(double x);

// Lower Cholesky factor of a symmetric n x n matrix in place (row-major); false when it is not positive
// definite.
bool cholesky(std::vector<double>& a, std::size_t n);

// Reorders each column of x (members x dims, row-major) so that the columns' ranks follow the rank
// correlations asked for (dims x dims), by Iman and Conover's method with van der Waerden scores; the
// values of each column stay the same. false when the scores cannot be decorrelated (too few members).
bool impose_rank_correlation(std::vector<double>& x, std::size_t members, std::size_t dims,
                             const std::vector<double>& correlation, Generator& random);

}  // namespace quorvale::ensemble
