// INFLOWOUTFLOWTOSTORAGE
//
// Accumulates storage from an inflow and an outflow hydrograph by the trapezoidal rule.
//
// Arguments, in order:
//   interval         in   int32      minutes between ordinates
//   initial_storage  in   double     storage at the first ordinate, flow unit x seconds
//   inflow           in   double[n]  inflow hydrograph, any flow unit
//   outflow          in   double[n]  outflow hydrograph, the same unit
//   storage          out  double[n]  storage, flow unit x seconds; storage(1) = initial storage
//
// With c = interval x 0.5 x 60 (half the interval in seconds):
//   storage(i) = storage(i - 1) + c (inflow(i) + inflow(i - 1) - outflow(i) - outflow(i - 1))
// From the first undefined inflow, outflow or storage on, storage is undefined. n is the shortest of the
// three arrays. Reports nothing.
#include <algorithm>

#include "tables/tables.hpp"

namespace quorvale {

void INFLOWOUTFLOWTOSTORAGE(std::int32_t interval, double initial_storage, std::span<const double> inflow,
                            std::span<const double> outflow, std::span<double> storage) noexcept {
  const std::size_t n = std::min({inflow.size(), outflow.size(), storage.size()});
  if (n == 0) return;
  const double c = static_cast<double>(interval) * 0.5 * 60.0;
  storage[0] = initial_storage;
  std::size_t i = 1;
  if (inflow[0] != UNDEFINED && outflow[0] != UNDEFINED && storage[0] != UNDEFINED) {
    for (; i < n; ++i) {
      if (inflow[i] == UNDEFINED || outflow[i] == UNDEFINED) break;
      storage[i] = storage[i - 1] + c * (inflow[i] + inflow[i - 1] - outflow[i] - outflow[i - 1]);
    }
  }
  for (; i < n; ++i) storage[i] = UNDEFINED;
}

}  // namespace quorvale
