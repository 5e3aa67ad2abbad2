// A synthetic watershed for the event model: N subbasins on a random dendritic network, each draining to
// a junction, the junctions joined by Muskingum reaches down to one outlet. Parameters are drawn from
// ranges typical of small rural basins (areas 1 to 30 km², curve numbers 55 to 90, lags from the area,
// reach travel times of 0.3 to 3 hours). The same seed gives the same file.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace quorvale::watershed {

struct Options {
  int subbasins = 100;
  std::uint64_t seed = 1;
  int interval_minutes = 5;
  int days = 3;
  // The parent of node i is drawn from the `span` nodes before it: a small span makes long chains, a large
  // one a bushy tree. 0 takes the square root of i, which makes the longest flow path grow as the square root
  // of the number of subbasins, as main streams do with basin area (Hack's law, exponent about 0.6).
  int span = 0;
};

inline std::string generate(const Options& o) {
  std::mt19937_64 rng(o.seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto between = [&](double lo, double hi) { return lo + (hi - lo) * unit(rng); };
  auto fixed = [](double v, int digits) {
    char b[32];
    std::snprintf(b, sizeof b, "%.*f", digits, v);
    return std::string(b);
  };
  const int n = o.subbasins < 1 ? 1 : o.subbasins;
  std::vector<int> parent(static_cast<std::size_t>(n), -1);
  for (int i = 1; i < n; ++i) {
    const int window = o.span > 0 ? o.span : std::max(2, static_cast<int>(std::sqrt(static_cast<double>(i))));
    const int lo = i - window < 0 ? 0 : i - window;
    parent[static_cast<std::size_t>(i)] = lo + static_cast<int>(unit(rng) * (i - lo));
  }
  std::ostringstream t;
  t << "# Synthetic watershed: " << n << " subbasins, seed " << o.seed << ". Made by qv-watershed.\n"
    << "format_version = 1\n\n[control]\nname = \"Synthetic watershed of " << n
    << " subbasins\"\nunits = \"SI\"\n"
    << "start = 2024-06-01T00:00:00\nend = 2024-06-" << (o.days + 1 < 10 ? "0" : "") << o.days + 1
    << "T00:00:00\ninterval_minutes = " << o.interval_minutes << "\n\n"
    << "[storm.design]\nkind = \"frequency\"\ndepths = [12.0, 23.0, 45.0, 56.0, 63.0, 76.0, 90.0, 106.0]\n"
    << "return_period = 100\npeak_position = 40\n\n";
  for (int i = 0; i < n; ++i) {
    // Areas from a log-uniform spread, lag growing with the square root of the area.
    const double area = std::exp(between(std::log(1.0), std::log(30.0)));
    const double lag = 0.4 + 0.25 * std::sqrt(area) * between(0.8, 1.25);
    t << "[subbasin.S" << i << "]\narea = " << fixed(area, 3) << "\ndownstream = \"J" << i
      << "\"\nstorm = \"design\"\n"
      << "loss = { method = \"curve-number\", curve_number = " << fixed(between(55.0, 90.0), 1)
      << ", impervious = " << fixed(between(0.0, 0.15), 3) << " }\n"
      << "transform = { method = \"scs\", lag = " << fixed(lag, 3) << " }\n"
      << "baseflow = { method = \"recession\", initial_flow = " << fixed(0.02 * area, 4)
      << ", recession_constant = " << fixed(between(5.0, 20.0), 2) << ", threshold_ratio = 0.1 }\n\n";
  }
  for (int i = 0; i < n; ++i) {
    // Sub-reaches of about one interval each keep the Muskingum coefficients within their stable range.
    const double k = between(0.3, 3.0);
    const int subreaches = std::max(1, static_cast<int>(std::lround(k * 60.0 / o.interval_minutes)));
    t << "[reach.R" << i << "]\ndownstream = \""
      << (i == 0 ? std::string("Outlet") : "J" + std::to_string(parent[static_cast<std::size_t>(i)]))
      << "\"\nmethod = \"muskingum\"\nk = " << fixed(k, 3) << "\nx = " << fixed(between(0.1, 0.3), 3)
      << "\nsubreaches = " << subreaches << "\n\n";
  }
  for (int i = 0; i < n; ++i) t << "[junction.J" << i << "]\ndownstream = \"R" << i << "\"\n";
  t << "[junction.Outlet]\n";
  return t.str();
}

}  // namespace quorvale::watershed
