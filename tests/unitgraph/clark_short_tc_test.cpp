// A Clark unit hydrograph that cannot be scaled, with a time of concentration of one to two intervals: the
// failure clears what it computed and writes nothing past the caller's array, whose smallest allowed size
// is one more than the time-area ordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/guarded.hpp"
#include "unitgraph/unitgraph.hpp"
#include "unitgraph_support.hpp"

namespace quorvale::test {
namespace {

TEST(ClarkShortTc, UnscalableVolumeStaysInsideTheArray) {
  // 60-minute interval, Tc between 1 and 2 hours (not a whole interval): nT = 2 time-area ordinates, so an array of 3 is the
  // shortest that is not refused. The table rises far above its last value, so the second ordinate and
  // with it the volume overflow: the hydrograph "completes" at ordinate 2 and then cannot be scaled.
  for (const double tc : {1.2, 1.5, 1.9}) {
    for (const std::size_t size : {3u, 4u, 6u}) {
      Guarded<double> uh(size, -55.0);
      GuardedText message(80, "untouched");
      const std::vector<double> table{0.0, 1.0e308, 1.0};
      std::int32_t count = -1, status = -1;
      UNITGRAPHCLARK(60, tc, 2.0, 36.0, 0, table, count, std::span<double>(uh.data(), size), status,
                     Text(message.data(), message.length()));
      SCOPED_TRACE("Tc " + std::to_string(tc) + " h, array " + std::to_string(size));
      EXPECT_TRUE(uh.guards_intact()) << "written past the caller's array";
      EXPECT_EQ(count, 1);
      EXPECT_EQ(uh[0], UNDEFINED);
      EXPECT_EQ(status, status_of(8, 11, 4));
      EXPECT_EQ(message.trimmed(), "Unit hydrograph volume cannot be scaled to 1 basin-mm: Infinity");
      for (std::size_t i = 0; i < size; ++i) EXPECT_FALSE(std::isnan(uh[i])) << i;
    }
  }
}

}  // namespace
}  // namespace quorvale::test
