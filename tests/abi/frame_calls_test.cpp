// The frame and the Muskingum router called through the shared library's C entry points, as a caller
// in another language would: everything by reference, texts with their lengths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvale/quorvale.h"
#include "support/guarded.hpp"

namespace {

using quorvale::test::Guarded;
using quorvale::test::GuardedText;
using quorvale::test::padded;

TEST(CEntryPoints, DecodeErrorCodeFillsTheCallersText) {
  // The severity sits in the low three bits, the message number in the next six and the routine's
  // number from 512 up: 10752 + 96 + 4 = 10852, which decodes to 21, 12 and 4.
  const int32_t status = 21 * 512 + 12 * 8 + 4;
  GuardedText name(40);
  int32_t message = 0, severity = 0;
  DECODEERRORCODE(&status, name.data(), name.length(), &message, &severity);
  EXPECT_EQ(name.str(), padded("ChannelDepthCircle", 40));
  EXPECT_EQ(message, 12);
  EXPECT_EQ(severity, 4);
  EXPECT_TRUE(name.guards_intact());
  QUORVALE();
}

TEST(CEntryPoints, RouteMuskingumReportsAndDecodes) {
  int32_t interval = 60, reaches = 2, n = 4;
  double k = 0.0, x = 0.2;
  Guarded<double> initial{5.0, 5.0}, finals(2), q{5.0, 10.0, 15.0, 10.0};
  GuardedText message(90);
  int32_t status = 0;
  ROUTEMUSKINGUM(&interval, &k, &x, &reaches, initial.data(), finals.data(), &n, q.data(), q.data(), &status,
                 message.data(), message.length());
  EXPECT_EQ(message.trimmed(), "Invalid Muskingum parameters: K = 0.0, x = 0.2, Number of reaches = 2");
  // The 32 characters come back padded with blanks and without a terminator, so the string below
  // is built with an explicit length.
  char name[32];
  int32_t number = 0, severity = 0;
  DECODEERRORCODE(&status, name, 32, &number, &severity);
  EXPECT_EQ(std::string(name, 32), padded("RouteMuskingum", 32));
  EXPECT_EQ(number, 12);
  EXPECT_EQ(severity, QUORVALE_SEVERITY_ERROR);
  // q was passed as both inflow and outflow, so on an error the undefined value replaces the
  // caller's inflows too.
  for (double v : q.values()) EXPECT_EQ(v, QUORVALE_UNDEFINED);
  EXPECT_TRUE(q.guards_intact() && finals.guards_intact() && message.guards_intact());
}

TEST(CEntryPoints, RouteMuskingumInPlaceWithAShortMessage) {
  // dt = 1 h, K' = 1 h, x = 0.25: D = 2.5, C1 = 0.8, C2 = 0.2, stable.
  int32_t interval = 60, reaches = 2, n = 3;
  double k = 2.0, x = 0.25;
  Guarded<double> initial{10.0, 10.0}, finals(2), q{10.0, 20.0, 10.0};
  // A message of length zero leaves no room for even one character; the guards show that nothing
  // was written around it.
  GuardedText message(0);
  int32_t status = -1;
  ROUTEMUSKINGUM(&interval, &k, &x, &reaches, initial.data(), finals.data(), &n, q.data(), q.data(), &status,
                 message.data(), message.length());
  EXPECT_EQ(status, 0);
  // First sub-reach: O(2) = 0.2*20 + 0.6*10 + 0.2*10 = 12, O(3) = 0.2*10 + 0.6*20 + 0.2*12 = 16.4.
  // Second: O(2) = 0.2*12 + 0.6*10 + 0.2*10 = 10.4, O(3) = 0.2*16.4 + 0.6*12 + 0.2*10.4 = 12.56.
  EXPECT_NEAR(q[1], 10.4, 1e-12);
  // The weights are C2 = 0.2 on the new inflow, C1 - C2 = 0.6 on the previous inflow and 1 - C1 =
  // 0.2 on the previous outflow. O(3) still needs the inflow 20 from q[1], the element that ends
  // as 10.4, so overwriting it too early would show here.
  EXPECT_NEAR(q[2], 12.56, 1e-12);
  // finals holds the last outflow of each sub-reach, upstream first, so its second value equals
  // q[2].
  EXPECT_NEAR(finals[0], 16.4, 1e-12);
  EXPECT_NEAR(finals[1], 12.56, 1e-12);
  EXPECT_TRUE(q.guards_intact() && finals.guards_intact() && message.guards_intact());
}

}  // namespace
