#include "synthetic.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace quorvale::model::network {

SyntheticNetwork make_synthetic_network(const SyntheticOptions& options) {
  std::size_t n = std::max<std::size_t>(1, options.reaches);
  if (n % 2 == 0) ++n;
  std::mt19937_64 rng(options.seed);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };

  // Remy: pick a reach uniformly, put a new reach in its place downstream of it, and hang a new headwater
  // reach on the new one. Reach 0 is the first outlet reach.
  std::vector<std::int64_t> down(n, -1);
  for (std::size_t k = 1; k + 1 < n + 1; k += 2) {
    const std::size_t picked = std::uniform_int_distribution<std::size_t>(0, k - 1)(rng);
    const std::size_t junction = k, leaf = k + 1;
    down[junction] = down[picked];
    down[picked] = static_cast<std::int64_t>(junction);
    down[leaf] = static_cast<std::int64_t>(junction);
  }
  // Creation order is not topological; an order by depth from the outlet is computed for the layout.
  std::vector<std::vector<std::size_t>> up(n);
  std::size_t outlet = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (down[i] < 0)
      outlet = i;
    else
      up[static_cast<std::size_t>(down[i])].push_back(i);
  }
  std::vector<std::size_t> order{outlet};  // downstream first
  for (std::size_t h = 0; h < order.size(); ++h)
    for (auto u : up[order[h]]) order.push_back(u);

  std::vector<int> strahler(n, 1);
  std::vector<double> drainage(n, 0.0), length(n);
  for (std::size_t i = 0; i < n; ++i) length[i] = uniform(1000.0, 5000.0);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const std::size_t r = *it;
    if (!up[r].empty()) {
      const int a = strahler[up[r][0]], b = up[r].size() > 1 ? strahler[up[r][1]] : 0;
      strahler[r] = a == b ? a + 1 : std::max(a, b);
      for (auto u : up[r]) drainage[r] += drainage[u];
    }
    drainage[r] += length[r] * 2000.0;  // a 2 km wide strip on each reach, m2
  }
  const int top = *std::max_element(strahler.begin(), strahler.end());
  const double most = drainage[outlet];

  // Layout: every reach is a straight line of its own length, so that the map shows the lengths the
  // routing uses, and no two reaches cross. Each reach owns an interval of directions (west of north to
  // west of south: the outlet is at the east end), points along its middle, and splits it between its
  // upstream reaches in proportion to their headwater counts. A subtree then lies in the cone of its
  // interval from its downstream end, sibling cones meet only at their common end, and every reach
  // upstream of a point lies west of it: no line crosses another. Where two reaches join, one comes in
  // from either side of the reach they form, and no interval is narrower than the whole one divided by
  // the number of headwaters.
  std::vector<double> leaves(n, 0.0);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const std::size_t r = *it;
    if (up[r].empty()) leaves[r] = 1.0;
    for (auto u : up[r]) leaves[r] += leaves[u];
  }
  std::vector<double> x0(n), y0(n), x1(n), y1(n), lowest(n), highest(n);
  const double metres_per_degree = 111320.0;
  lowest[outlet] = M_PI - 0.45 * M_PI;
  highest[outlet] = M_PI + 0.45 * M_PI;
  for (std::size_t r : order) {
    double hx = 10.0, hy = 50.0;
    if (down[r] >= 0) {
      const auto d = static_cast<std::size_t>(down[r]);
      hx = x0[d], hy = y0[d];
      // The draw an earlier layout made here is kept, so that every value drawn after it is as before.
      (void)uniform(0.2, 0.7);
    }
    const double angle = 0.5 * (lowest[r] + highest[r]);
    x1[r] = hx, y1[r] = hy;
    x0[r] = hx + std::cos(angle) * length[r] / (metres_per_degree * std::cos(50.0 * M_PI / 180.0));
    y0[r] = hy + std::sin(angle) * length[r] / metres_per_degree;
    double from = lowest[r];
    for (auto u : up[r]) {
      lowest[u] = from;
      from += (highest[r] - lowest[r]) * leaves[u] / leaves[r];
      highest[u] = from;
    }
  }

  SyntheticNetwork out;
  std::vector<std::size_t> table(n);
  std::iota(table.begin(), table.end(), 0);
  std::shuffle(table.begin(), table.end(), rng);
  for (std::size_t i : table) {
    ReachRecord r;
    r.id = std::to_string(i + 1);
    r.downstream = down[i] < 0 ? "" : std::to_string(down[i] + 1);
    r.length = length[i];
    const double order_share = top > 1 ? static_cast<double>(strahler[i] - 1) / (top - 1) : 0.0;
    // Slope: log-uniform 1e-4 to 1e-2, the upper orders drawn from the flatter part.
    const double draw = uniform(0.0, 1.0);
    r.slope = std::pow(10.0, -2.0 - 2.0 * (options.slope_by_order ? 0.5 * order_share + 0.5 * draw : draw));
    r.mannings_n = uniform(0.03, 0.06);
    r.side_slope = uniform(1.0, 3.0);
    r.bottom_width = 5.0 + 45.0 * std::sqrt(drainage[i] / most);
    r.shape = "TRAP";
    r.k_hours = length[i] / 1.5 / 3600.0;
    r.x = 0.2;
    r.sub_reaches = std::max<std::int32_t>(
        1, static_cast<std::int32_t>(std::lround(r.k_hours * 60.0 / options.interval_minutes)));
    out.records.push_back(std::move(r));
    out.strahler.push_back(strahler[i]);
    out.base_lateral.push_back(uniform(0.001, 0.02));
    out.x0.push_back(x0[i]), out.y0.push_back(y0[i]), out.x1.push_back(x1[i]), out.y1.push_back(y1[i]);
  }
  return out;
}

std::vector<double> make_storm_lateral(const SyntheticNetwork& network, std::size_t steps,
                                       bool moving_storm) {
  const std::size_t n = network.records.size();
  std::vector<double> values(n * steps);
  double west = 1e300, east = -1e300;
  for (std::size_t i = 0; i < n; ++i)
    west = std::min(west, network.x0[i]), east = std::max(east, network.x0[i]);
  const double span = east > west ? east - west : 1.0;
  const double last = steps > 1 ? static_cast<double>(steps - 1) : 1.0;
  for (std::size_t i = 0; i < n; ++i) {
    // The time of the factor's peak as a share of the period: mid-period, or 0.25 to 0.75 west to east.
    const double peak = moving_storm ? 0.25 + 0.5 * (network.x0[i] - west) / span : 0.5;
    for (std::size_t t = 0; t < steps; ++t) {
      const double s = static_cast<double>(t) / last;
      const double rise = s <= peak ? s / peak : (1.0 - s) / (1.0 - peak);
      values[i * steps + t] = network.base_lateral[i] * (1.0 + 3.0 * std::clamp(rise, 0.0, 1.0));
    }
  }
  return values;
}

}  // namespace quorvale::model::network
