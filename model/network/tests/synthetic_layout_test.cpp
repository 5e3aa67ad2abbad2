// The generated network's map: every reach a straight line as long as the reach (in the generator's
// equirectangular projection at 50 degrees north), joined end to end along the drainage, and no two lines
// crossing anywhere but at the junction they share.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "synthetic.hpp"

namespace net = quorvale::model::network;

namespace {

struct Point {
  double x, y;
};

// Orientation of the turn a -> b -> c: >0 counter-clockwise, <0 clockwise, 0 collinear.
double turn(Point a, Point b, Point c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Whether the closed segments pq and rs have a point in common (collinear overlaps included).
bool segments_meet(Point p, Point q, Point r, Point s) {
  const double d1 = turn(r, s, p), d2 = turn(r, s, q), d3 = turn(p, q, r), d4 = turn(p, q, s);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
  auto on = [](Point a, Point b, Point c) {
    return std::min(a.x, b.x) <= c.x && c.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= c.y &&
           c.y <= std::max(a.y, b.y);
  };
  return (d1 == 0 && on(r, s, p)) || (d2 == 0 && on(r, s, q)) || (d3 == 0 && on(p, q, r)) ||
         (d4 == 0 && on(p, q, s));
}

TEST(SyntheticLayout, LinesAreAsLongAsTheirReachesJoinDownstreamAndNeverCross) {
  for (std::size_t reaches : {15u, 301u, 1201u}) {
    net::SyntheticOptions options;
    options.reaches = reaches;
    const auto g = net::make_synthetic_network(options);
    const std::size_t n = g.records.size();
    // Metres on the ground in the generator's projection: a degree of latitude is 111320 m, a degree of
    // longitude that times cos 50 degrees.
    const double mx = 111320.0 * std::cos(50.0 * M_PI / 180.0), my = 111320.0;
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < n; ++i) index[g.records[i].id] = i;
    std::vector<Point> up(n), down(n);
    for (std::size_t i = 0; i < n; ++i) {
      up[i] = {g.x0[i] * mx, g.y0[i] * my};
      down[i] = {g.x1[i] * mx, g.y1[i] * my};
      const double drawn = std::hypot(up[i].x - down[i].x, up[i].y - down[i].y);
      EXPECT_NEAR(drawn, g.records[i].length, 1e-6 * g.records[i].length) << "reach " << g.records[i].id;
      // Headwaters lie west of their outlets.
      EXPECT_LT(up[i].x, down[i].x) << "reach " << g.records[i].id;
      if (!g.records[i].downstream.empty()) {
        // A reach ends where its downstream reach begins.
        const std::size_t d = index.at(g.records[i].downstream);
        EXPECT_EQ(g.x1[i], g.x0[d]);
        EXPECT_EQ(g.y1[i], g.y0[d]);
      }
    }
    // Every pair of lines: only reaches that share a junction may touch, and only there.
    std::size_t pairs = 0, touching = 0;
    for (std::size_t a = 0; a < n; ++a) {
      for (std::size_t b = a + 1; b < n; ++b) {
        ++pairs;
        const bool adjacent = g.records[a].downstream == g.records[b].downstream ||
                              g.records[a].downstream == g.records[b].id ||
                              g.records[b].downstream == g.records[a].id;
        if (adjacent) {
          ++touching;
          continue;  // they share an end point by construction, checked above
        }
        EXPECT_FALSE(segments_meet(up[a], down[a], up[b], down[b]))
            << "reaches " << g.records[a].id << " and " << g.records[b].id << " cross";
      }
    }
    EXPECT_GT(touching, n / 2) << pairs;
  }
}

}  // namespace
