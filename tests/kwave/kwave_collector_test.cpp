// The collector routings: each channel routed as its own routing would route it, outflows handed on with
// the drainage-area factors, results scaled to the subbasin; the Muskingum-Cunge warnings and errors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kwave/kwave.hpp"
#include "routing/routing.hpp"
#include "support/guarded.hpp"

namespace quorvale {
namespace {

using test::Guarded;

// Interval of the regular series, in seconds. The step rows of the table are compared after
// division by 60, so they hold minutes.
constexpr double kDt = 300.0;

// The members are filled by position in kChannels, so their order must stay in step with those
// initializers and with the copies made in the Basin constructor.
struct Channel {
  double length, slope, n, area, width, side_slope;
};

// Subbasin of 10 km2: collector 3 drains 2 km2, collector 4 drains 6 km2, the main channel the whole.
const Channel kChannels[3] = {{1500.0, 0.004, 0.04, 2.0, 2.0, 1.5},
                              {2000.0, 0.003, 0.035, 6.0, 4.0, 2.0},
                              {3000.0, 0.002, 0.035, 0.0, 8.0, 2.0}};
// Subbasin area in km2. A channel whose area entry is 0 counts as draining all of it, which is how
// the main channel is marked in kChannels.
constexpr double kArea = 10.0;

// Arguments of one collector call. Elements are numbered from 1, so the per-element arrays use
// index e - 1, and the shape text holds four characters per element: eight blanks for elements 1
// and 2, then TRAP for 3 to 5.
struct Basin {
  std::int32_t elements = 5;
  std::vector<double> table = std::vector<double>(KWAVE_TABLE_SIZE, 0.0);
  std::string shapes = "        TRAPTRAPTRAP";
  std::int32_t counts[5] = {1, 1, 1, 1, 1};
  std::vector<double> profiles = std::vector<double>(5, 0.0);
  // The -3 is a marker that a routed channel must overwrite; it cannot be confused with a flow
  // from these channels.
  std::vector<double> end_profiles = std::vector<double>(5, -3.0);
  std::vector<double> upstream;
  bool upstream_switch = false;

  // Loads channels 3 to 5 from kChannels[e - 3]. The table starts as zeros, so the columns of
  // elements 1 and 2 and the result rows stay 0 until a routing writes them.
  Basin() {
    for (std::int32_t e = 3; e <= 5; ++e) {
      const Channel& c = kChannels[e - 3];
      at(e, kwave_row::length) = c.length;
      at(e, kwave_row::slope) = c.slope;
      at(e, kwave_row::manning_n) = c.n;
      at(e, kwave_row::area) = c.area;
      at(e, kwave_row::width) = c.width;
      at(e, kwave_row::side_slope) = c.side_slope;
    }
  }
  // Gives a writable reference, so it cannot be called on a const Basin; next_area and
  // channel_area therefore index the table themselves.
  double& at(std::int32_t e, std::int32_t row) { return kwave_entry(std::span<double>(table), e, row); }
};

// A smooth lateral flow per metre of the first collector, m3/s/m, on regular steps.
std::vector<double> lateral_flow(std::size_t n) {
  // The shape t^2 exp(2(1 - t)) is greatest at t = 1. That is step 20, or 6000 s, where the flow
  // is 0.004 * 1 * exp(0) = 0.004; it starts from 0 and dies away smoothly.
  std::vector<double> q(n, 0.0);
  for (std::size_t k = 1; k < n; ++k) {
    const double t = static_cast<double>(k) / 20.0;
    q[k] = 0.004 * t * t * std::exp(2.0 * (1.0 - t));
  }
  return q;
}

// h[k] is the time from ordinate k - 1 to ordinate k. The first ordinate has no predecessor, so
// its step is 0, and n must be at least 1.
std::vector<double> regular_steps(std::size_t n) {
  std::vector<double> h(n, kDt);
  h[0] = 0.0;
  return h;
}

// Drainage area of element e + 1. The offset ends in + e because the column of element e + 1 is (e
// + 1) - 1. With five elements, e = 3 gives 6 and e = 4 gives 10, the latter without reading the
// table. It is meant for an element that has a successor.
double next_area(const Basin& s, std::int32_t e) {
  if (e + 1 == s.elements) return kArea;
  const double a = s.table[static_cast<std::size_t>(KWAVE_ELEMENTS * (kwave_row::area - 1) + e)];
  return a > 0.0 ? a : kArea;
}

// Area that element e drains, with 0 read as the whole subbasin: 2, 6 and 10 km2 for elements 3, 4
// and 5. The scale factors kArea / area are then 5, 10 / 6 and 1.
double channel_area(const Basin& s, std::int32_t e) {
  const double a = s.table[static_cast<std::size_t>(KWAVE_ELEMENTS * (kwave_row::area - 1) + e - 1)];
  return a > 0.0 ? a : kArea;
}

// ---- Muskingum-Cunge ------------------------------------------------------------------------------------

TEST(KWaveCollectorRouteMCunge, ChainsTheChannelsWithTheirAreaFactors) {
  // The upstream hydrograph is filled in both passes, but the expected values use it only when the
  // switch is on. The first pass thus also shows that a nonzero hydrograph is ignored when the
  // switch is off.
  for (bool upstream : {false, true}) {
    Basin s;
    const std::size_t n = 97;
    const std::vector<double> q = lateral_flow(n), h = regular_steps(n);
    s.upstream = std::vector<double>(n, 0.0);
    for (std::size_t k = 0; k < n; ++k) s.upstream[k] = 4.0 + 3.0 * std::sin(static_cast<double>(k) / 10.0);
    s.upstream_switch = upstream;
    // Index 4 is element 5, the main channel. The initial flow of 4 equals the first upstream
    // ordinate, 4 + 3 sin(0), so the channel starts in step with its inflow.
    s.profiles[4] = upstream ? 4.0 : 0.0;
    Guarded<double> outflow(n, -3.0), upstream_work(n, 0.0);
    // The storages start at 1 and 2 because the routine adds to what it is given, and the expected
    // sums below start from the same values. The upstream volume starts at a marker because it has
    // to be replaced, even by 0.
    double s0 = 1.0, s1 = 2.0, vu = -3.0;
    std::int32_t number = 0;
    char text[120];
    const double stations[8] = {0, 10, 20, 22, 28, 30, 40, 50}, elevations[8] = {5, 3, 2, 0, 0, 2, 3, 5};
    const double section_n[3] = {0.06, 0.035, 0.06};
    KWAVECOLLECTORROUTEMCUNGE(kDt, kArea, s.elements, s.table, s.shapes, stations, elevations, section_n,
                              s.upstream_switch, s.upstream, s.counts, false, s.profiles, s.end_profiles,
                              std::span<double>(outflow.data(), n), s0, s1, vu, q, h,
                              static_cast<std::int32_t>(n), std::span<double>(upstream_work.data(), n),
                              number, Text(text, 120));
    // Numbers from 11 up are errors; smaller ones are warnings, after which the results are still
    // valid to compare.
    ASSERT_LT(number, 11);
    EXPECT_TRUE(outflow.guards_intact() && upstream_work.guards_intact());

    // The same channels routed one after another by the prismatic router.
    std::vector<double> lateral(n);
    // The steps are already regular, but the series goes through the conversion all the same,
    // since the comparisons below ask for exact equality and need identical input.
    KWAVEVARIABLETOCONSTANTINTERVAL(kDt, q, h, lateral);
    double storage_start = 1.0, storage_end = 2.0;
    std::vector<double> routed(n);
    // The order matters: the lateral inflow of element e + 1 is made from the routed outflow of
    // element e at the foot of the loop.
    for (std::int32_t e = 3; e <= 5; ++e) {
      const Channel& c = kChannels[e - 3];
      // Only the main channel receives the upstream hydrograph and its initial flow. The
      // collectors start empty and are fed along their length alone.
      const std::vector<double> inflow = e == 5 && upstream ? s.upstream : std::vector<double>(n, 0.0);
      const std::vector<double> profile = {e == 5 && upstream ? 4.0 : 0.0};
      std::vector<double> end_profile(1);
      double dt = 0, dx = 0, peak = 0, peak_time = 0, celerity = 0, start = 0, end = 0, vin = 0, vout = 0;
      std::int32_t status = 0;
      char inner[120];
      // The interval is passed as 5 minutes, the 300 s of kDt, while the step that comes back is
      // in seconds.
      ROUTEMUSKINGUMCUNGEPRISM(5, c.length, c.slope, c.n, "TRAP", c.width, c.side_slope, false, profile,
                               end_profile, inflow, lateral, routed, dt, dx, peak, peak_time, celerity, start,
                               end, vin, vout, status, Text(inner, 120));
      // The factor takes a result from the area this channel drains to the whole subbasin: 10 / 2
      // = 5 for collector 3 and 1 for the main channel. It applies to peaks and storages, but not
      // to times, steps or celerities.
      const double ae = channel_area(s, e), r = kArea / ae;
      EXPECT_EQ(s.at(e, kwave_row::peak), r * peak) << e;
      EXPECT_EQ(s.at(e, kwave_row::time_of_peak), peak_time) << e;
      EXPECT_EQ(s.at(e, kwave_row::smallest_step), dt / 60.0) << e;
      EXPECT_EQ(s.at(e, kwave_row::distance_step), dx) << e;
      EXPECT_EQ(s.at(e, kwave_row::celerity), celerity) << e;
      // The depth is in mm over the channel's own area, so no factor r appears. For example, 20000
      // m3 from 2 km2 give 20000 * 1000 / 2.0E6 = 10 mm.
      EXPECT_EQ(s.at(e, kwave_row::runoff_depth), vout * 1000.0 / (ae * 1.0E6)) << e;
      // Alpha and m belong to the kinematic wave, so this method must mark both rows as undefined
      // instead of leaving the zeros they held.
      EXPECT_EQ(s.at(e, kwave_row::alpha), UNDEFINED) << e;
      EXPECT_EQ(s.at(e, kwave_row::m), UNDEFINED) << e;
      EXPECT_EQ(s.end_profiles[static_cast<std::size_t>(e - 1)], end_profile[0]) << e;
      storage_start += r * start;
      storage_end += r * end;
      if (e == 3) {
        EXPECT_EQ(r, 5.0) << "collector 3's peak row is 5 times its routed peak";
      }
      if (e < 5) {
        // The outflow is scaled up to the next channel's area, then spread over that channel's
        // length; kChannels[e - 2] is element e + 1. After collector 3 this is (6 / 2) / 2000 =
        // 0.0015 per metre.
        const double g = (next_area(s, e) / ae) / kChannels[e - 2].length;
        for (std::size_t k = 0; k < n; ++k) lateral[k] = g * routed[k];
      }
    }
    // After the loop, routed holds the main channel's flow. Its factor is 1, so the subbasin
    // outflow is this series unscaled.
    EXPECT_EQ(outflow.values(), routed) << "the main channel's outflow";
    EXPECT_DOUBLE_EQ(s0, storage_start);
    EXPECT_DOUBLE_EQ(s1, storage_end);
    // The expected volume is the trapezoidal sum of the hydrograph over its 96 intervals, or 0
    // with the switch off, which also proves that the marker was overwritten.
    EXPECT_NEAR(vu, upstream ? [&] {
      double v = 0.0;
      for (std::size_t k = 1; k < n; ++k) v += (s.upstream[k] + s.upstream[k - 1]) * 0.5 * kDt;
      return v;
    }() : 0.0, 1e-6);
  }
}

// With three elements, element 3 is itself the main channel, so its own warning is the one that
// comes out.
TEST(KWaveCollectorRouteMCunge, NonConvergenceBecomesMessage2) {
  Basin s;
  s.elements = 3;
  // These values replace the ones the constructor stored for element 3. Together with the inflow
  // below they are what makes the solution fail to converge, so changing one can make the test
  // lose its purpose.
  s.at(3, kwave_row::length) = 2478.82;
  s.at(3, kwave_row::slope) = 0.00429354;
  s.at(3, kwave_row::manning_n) = 0.0518417;
  s.at(3, kwave_row::width) = 0.383133;
  s.at(3, kwave_row::side_slope) = 2.05132;
  s.at(3, kwave_row::area) = 0.0;
  const std::size_t n = 30;
  s.upstream = std::vector<double>(n, 0.0);
  // The inflow jumps between 0 and 6.13381 at successive ordinates, and there is no lateral flow
  // to smooth it.
  for (std::size_t i = 1; i < n; i += 2) s.upstream[i] = 6.13381;
  const std::vector<double> q(n, 0.0);
  std::vector<double> h(n, 1800.0);
  h[0] = 0.0;
  std::vector<double> outflow(n), work(n, 0.0);
  double s0 = 0, s1 = 0, vu = 0;
  std::int32_t number = 4;  // an earlier warning is replaced
  char text[120];
  const double stations[8] = {}, elevations[8] = {}, section_n[3] = {};
  KWAVECOLLECTORROUTEMCUNGE(1800.0, kArea, 3, s.table, s.shapes, stations, elevations, section_n, true,
                            s.upstream, s.counts, false, s.profiles, s.end_profiles, outflow, s0, s1, vu, q,
                            h, static_cast<std::int32_t>(n), work, number, Text(text, 120));
  EXPECT_EQ(number, 2);
  // The text is compared by length, here exactly 76 characters, so nothing depends on a
  // terminating null in the buffer.
  EXPECT_EQ(std::string(text, 76),
            "Muskingum-Cunge routing solution failed to converge for one or more periods.");
}

TEST(KWaveCollectorRouteMCunge, ChannelErrorIsHandedOn) {
  Basin s;
  // The fault sits in the middle channel on purpose: one channel comes before it and one after,
  // which shows where the chain stops.
  s.at(4, kwave_row::manning_n) = 0.0;
  const std::size_t n = 49;
  const std::vector<double> q = lateral_flow(n), h = regular_steps(n);
  s.upstream = std::vector<double>(n, 0.0);
  std::vector<double> outflow(n), work(n, 0.0);
  double s0 = 0, s1 = 0, vu = 0;
  std::int32_t number = 0;
  char text[120];
  const double stations[8] = {}, elevations[8] = {}, section_n[3] = {};
  KWAVECOLLECTORROUTEMCUNGE(kDt, kArea, 5, s.table, s.shapes, stations, elevations, section_n, false,
                            s.upstream, s.counts, false, s.profiles, s.end_profiles, outflow, s0, s1, vu, q,
                            h, static_cast<std::int32_t>(n), work, number, Text(text, 120));
  EXPECT_GE(number, 11) << "the depth routine's error through the Muskingum-Cunge router";
  // The peak row starts at 0, so a positive value proves that element 3 was written, and a
  // remaining 0 that element 5 was never reached.
  EXPECT_GT(s.at(3, kwave_row::peak), 0.0) << "collector 3 was routed";
  EXPECT_EQ(s.at(5, kwave_row::peak), 0.0) << "the main channel was not";
}

// ---- Kinematic wave -------------------------------------------------------------------------------------

// One channel routed directly: alpha and m, the grid, work arrays from its own time step, the router.
struct Direct {
  // The two series go together: steps[k] is the time that leads up to outflow[k]. The steps may
  // vary, so outflow cannot be read as a regular series without conversion.
  std::vector<double> outflow, steps;
  // Results in the units of the single channel, before any area factor. Here storage is the end
  // storage from the router, while initial is worked out in route_directly.
  double peak = 0, peak_time = 0, volume = 0, storage = 0, smallest = 0, celerity = 0, initial = 0;
};

// Gives the expected result for one element. The lateral series is cumulative, in m3 per metre,
// and not a rate. The upstream series is at regular intervals of kDt and must not be empty, as its
// first ordinate sets the initial storage.
Direct route_directly(Basin& s, std::int32_t e, const std::vector<double>& lateral,
                      const std::vector<double>& steps, double lateral_end_time,
                      const std::vector<double>& upstream, bool follow, double profile_value,
                      double end_time) {
  const std::size_t n_max = upstream.size();
  const std::vector<double> upstream_steps = regular_steps(n_max);
  double alpha = 0, m = 0;
  std::int32_t number = 0;
  char text[120];
  KWAVEALPHAM(s.at(e, 2), s.at(e, 3), "TRAP", s.at(e, 6), s.at(e, 7), alpha, m, number, Text(text, 120));
  // A copy receives alpha and m, because the grid routine reads the table and the caller still has
  // to compare the basin's own rows with these results.
  std::vector<double> table = s.table;
  kwave_entry(table, e, kwave_row::alpha) = alpha;
  kwave_entry(table, e, kwave_row::m) = m;
  const std::vector<double> profile = {profile_value};
  // The inflow volume given to the grid must be 0 when the channel does not follow the upstream
  // hydrograph, whatever that series holds.
  double volume = 0.0;
  for (std::size_t k = 1; k < n_max; ++k) volume += (upstream[k] + upstream[k - 1]) * 0.5 * kDt;
  if (!follow) volume = 0.0;
  double time_step = 0;
  std::int32_t nodes = 0;
  // Needs alpha and m in the table first, and yields the time step and node count on which the
  // array sizes and the router depend.
  KWAVEFLOWGRID(kDt, time_step, lateral_end_time, lateral, steps, upstream, upstream_steps, nodes, e, false,
                profile, volume, table, number, Text(text, 120));
  // The router can produce more ordinates than the regular series has, so the arrays are sized
  // from the grid. With n_max = 97 and a time step of 60 s, the larger of 242 and 97 * 300 / 60 +
  // 1.5 gives 486.
  const std::size_t work =
      std::max<std::size_t>((5 * n_max) / 2, static_cast<std::size_t>(n_max * kDt / time_step + 1.5));
  Direct d;
  d.outflow.resize(work);
  d.steps.resize(work);
  std::int32_t count = 0;
  std::vector<double> end_profile(1);
  KWAVEFINITEDIFFROUTER(kDt, nodes, d.outflow, d.steps, count, lateral, steps, upstream, upstream_steps,
                        d.peak, d.peak_time, end_time, d.volume, d.storage, lateral_end_time, follow, alpha,
                        m, s.at(e, 1), profile, end_profile, end_time, d.smallest, d.celerity, number,
                        Text(text, 120));
  // Cuts off the unused tail, so that callers can take size() as the number of valid ordinates and
  // back-to-back sums run over real steps.
  d.outflow.resize(static_cast<std::size_t>(count));
  d.steps.resize(static_cast<std::size_t>(count));
  // Inverts Q = alpha A^m to get the flow area at the upstream end; no flow gives no area. The
  // initial storage is then the mean of this area and that of the profile flow, times the channel
  // length.
  const double inflow_area = std::pow(upstream[0] / alpha, 1.0 / m);
  d.initial = s.at(e, 1) * ((inflow_area + std::pow(profile_value / alpha, 1.0 / m)) / 2.0);
  return d;
}

// Repeats the chain with route_directly and compares it exactly with the collector routine, this
// time with outflows on variable steps handed from channel to channel.
TEST(KWaveCollectorRouteKWave, ChainsTheChannelsWithTheirAreaFactors) {
  Basin s;
  const std::size_t n = 97;
  // The 97 ordinates span 96 intervals, 28800 s.
  const double end_time = 96 * kDt;
  // Cumulative lateral inflow of collector 3, m3 per metre.
  const std::vector<double> q = lateral_flow(n), h = regular_steps(n);
  std::vector<double> w(n, 0.0);
  // Trapezoidal running total, since this routing takes the lateral inflow as accumulated volume
  // where the Muskingum-Cunge one takes a rate.
  for (std::size_t k = 1; k < n; ++k) w[k] = w[k - 1] + (q[k - 1] + q[k]) * 0.5 * kDt;
  s.upstream = std::vector<double>(n, 0.0);
  // The work arrays are longer than the 97 ordinates supplied; count tells the routine how many
  // are filled, and the guards catch writes past the end.
  const std::size_t work_size = 300;
  Guarded<double> lateral(work_size), lateral_steps(work_size), outflow(n, -3.0), zeros(n, 0.0);
  for (std::size_t k = 0; k < n; ++k) lateral[k] = w[k], lateral_steps[k] = h[k];
  const std::vector<double> upstream_steps = h;
  // Unequal nonzero storages show that the routine adds to them and does not swap them. The volume
  // marker must end as 0, because the upstream switch is off.
  double s0 = 0.5, s1 = 0.25, vu = -3.0, lateral_end_time = end_time;
  std::int32_t count = static_cast<std::int32_t>(n), number = 0;
  char text[120];
  KWAVECOLLECTORROUTEKWAVE(kDt, kArea, 5, s.table, s.shapes, false, s.upstream, s.counts, false, s.profiles,
                           s.end_profiles, std::span<double>(outflow.data(), n), end_time, end_time, s0, s1,
                           vu, lateral_end_time, std::span<const double>(lateral.data(), work_size),
                           std::span<const double>(lateral_steps.data(), work_size), count,
                           static_cast<std::int32_t>(work_size), std::span<double>(zeros.data(), n),
                           upstream_steps, number, Text(text, 120));
  ASSERT_LT(number, 11) << text;
  EXPECT_TRUE(lateral.guards_intact() && lateral_steps.guards_intact() && outflow.guards_intact() &&
              zeros.guards_intact());

  std::vector<double> series = w, series_steps = h;
  double series_end = end_time;
  double storage_start = 0.5, storage_end = 0.25;
  Direct d;
  for (std::int32_t e = 3; e <= 5; ++e) {
    // The first pass uses the supplied series; later passes use the one rebuilt below from the
    // previous channel's outflow.
    d = route_directly(s, e, series, series_steps, series_end, std::vector<double>(n, 0.0), false, 0.0,
                       end_time);
    const double ae = channel_area(s, e), r = kArea / ae;
    EXPECT_EQ(s.at(e, kwave_row::peak), r * d.peak) << e;
    EXPECT_EQ(s.at(e, kwave_row::time_of_peak), d.peak_time) << e;
    EXPECT_EQ(s.at(e, kwave_row::smallest_step), d.smallest / 60.0) << e;
    EXPECT_EQ(s.at(e, kwave_row::celerity), d.celerity) << e;
    EXPECT_EQ(s.at(e, kwave_row::runoff_depth), d.volume * 1000.0 / (ae * 1.0E6)) << e;
    storage_start += r * d.initial;
    storage_end += r * d.storage;
    if (e < 5) {
      // g = (A' / Ae) / L(e+1): 3 / L4 after collector 3, (10 / 6) / L5 after collector 4.
      const double g = (next_area(s, e) / ae) / kChannels[e - 2].length;
      EXPECT_DOUBLE_EQ(g * kChannels[e - 2].length, e == 3 ? 3.0 : 10.0 / 6.0);
      series.assign(d.outflow.size(), 0.0);
      series_steps = d.steps;
      series[0] = d.outflow[0];
      // The end time is summed again from the outflow steps, so that the new series and its stated
      // end agree.
      series_end = 0.0;
      for (std::size_t k = 1; k < d.outflow.size(); ++k) {
        // Accumulates the mean flow over the step that ends at k, scaled by g, which turns the
        // outflow into volume per metre of the next channel.
        series[k] = series[k - 1] + (d.outflow[k - 1] + d.outflow[k]) * 0.5 * series_steps[k] * g;
        series_end += series_steps[k];
      }
    }
  }
  std::vector<double> expected(n);
  // The main channel's outflow is still on variable steps, while the collector routine returns it
  // at regular intervals, so the same conversion is applied before comparing.
  KWAVEVARIABLETOCONSTANTINTERVAL(kDt, d.outflow, d.steps, expected);
  EXPECT_EQ(outflow.values(), expected);
  EXPECT_DOUBLE_EQ(s0, storage_start);
  EXPECT_DOUBLE_EQ(s1, storage_end);
  EXPECT_EQ(vu, 0.0);
  // Every channel's runoff depth over its own drainage area is close to the depth of the lateral inflow
  // over collector 3's 2 km2 (less what is still on its way down at the end).
  const double depth = w.back() * kChannels[0].length * 1000.0 / 2.0E6;
  // The band is 0.97 to 1.0 of the supplied depth: at most 3 % may still be in the channels, and
  // none may be created.
  for (std::int32_t e = 3; e <= 5; ++e)
    EXPECT_NEAR(s.at(e, kwave_row::runoff_depth) / depth, 0.985, 0.015) << e;
}

TEST(KWaveCollectorRouteKWave, NoFlowZeroesTheResultRowsOfEveryChannel) {
  // No lateral inflow and no upstream hydrograph: message 1, outflow 0, and rows 13 to 16 (peak, time of
  // peak, runoff depth, celerity) of channels 3 to 5 all 0, whatever they held before.
  Basin s;
  const std::size_t n = 25;
  const double end_time = 24 * kDt;
  // Elements 1 and 2 get the marker too, so the test can tell a reset limited to the routed
  // channels from one that clears the whole row.
  for (std::int32_t e = 1; e <= 5; ++e) {
    for (std::int32_t row = kwave_row::peak; row <= kwave_row::celerity; ++row) s.at(e, row) = 7.0;
  }
  s.upstream = std::vector<double>(n, 0.0);
  const std::size_t work_size = 100;
  Guarded<double> lateral(work_size, 0.0), lateral_steps(work_size, kDt), outflow(n, -3.0), zeros(n, 0.0);
  lateral_steps[0] = 0.0;
  const std::vector<double> upstream_steps = regular_steps(n);
  double s0 = 0.0, s1 = 0.0, vu = -3.0, lateral_end_time = end_time;
  std::int32_t count = static_cast<std::int32_t>(n), number = 0;
  char text[120];
  KWAVECOLLECTORROUTEKWAVE(kDt, kArea, 5, s.table, s.shapes, false, s.upstream, s.counts, false, s.profiles,
                           s.end_profiles, std::span<double>(outflow.data(), n), end_time, end_time, s0, s1,
                           vu, lateral_end_time, std::span<const double>(lateral.data(), work_size),
                           std::span<const double>(lateral_steps.data(), work_size), count,
                           static_cast<std::int32_t>(work_size), std::span<double>(zeros.data(), n),
                           upstream_steps, number, Text(text, 120));
  // Number 1 lies below 11, so a dry subbasin is a warning with usable zero results and not an
  // error.
  EXPECT_EQ(number, 1);
  EXPECT_EQ(std::string(text, 50), "No flow to route in main channel; outflow is zero.");
  EXPECT_EQ(outflow.values(), std::vector<double>(n, 0.0));
  for (std::int32_t e = 1; e <= 5; ++e) {
    for (std::int32_t row = kwave_row::peak; row <= kwave_row::celerity; ++row) {
      EXPECT_EQ(s.at(e, row), e >= 3 ? 0.0 : 7.0) << e << " " << row;
    }
  }
  EXPECT_TRUE(outflow.guards_intact() && lateral.guards_intact());
}

TEST(KWaveCollectorRouteKWave, SingleMainChannelTakesTheUpstreamHydrographToo) {
  // nElem = 3 with the upstream switch: element 3 follows the upstream hydrograph and its initial storage
  // starts from the area of the first upstream ordinate.
  Basin s;
  s.elements = 3;
  // Marks the channel as draining the whole subbasin. Its factor is then 1, and the initial
  // storage can be compared below without scaling.
  s.at(3, kwave_row::area) = 0.0;
  const std::size_t n = 49;
  const double end_time = 48 * kDt;
  const std::vector<double> h = regular_steps(n);
  std::vector<double> w(n, 0.0);
  s.upstream.assign(n, 0.0);
  // A bell on a base flow of 6, with its peak of 10 at ordinate 15. The first ordinate is 6 + 4
  // exp(-9), about 6.0005, which nearly matches the initial flow of 6 set for the channel.
  for (std::size_t k = 0; k < n; ++k)
    s.upstream[k] = 6.0 + 4.0 * std::exp(-std::pow((static_cast<double>(k) - 15.0) / 5.0, 2.0));
  // A constant lateral inflow of 0.001 m3/s per metre, accumulated as 0.3 m3 per metre in each
  // interval.
  for (std::size_t k = 1; k < n; ++k) w[k] = w[k - 1] + 0.001 * kDt;
  s.profiles[2] = 6.0;
  std::vector<double> lateral = w, lateral_steps = h, outflow(n), zeros(n, 0.0);
  double s0 = 0, s1 = 0, vu = 0, lateral_end_time = end_time;
  std::int32_t count = static_cast<std::int32_t>(n), number = 0;
  char text[120];
  KWAVECOLLECTORROUTEKWAVE(kDt, kArea, 3, s.table, s.shapes, true, s.upstream, s.counts, false, s.profiles,
                           s.end_profiles, outflow, end_time, end_time, s0, s1, vu, lateral_end_time, lateral,
                           lateral_steps, count, static_cast<std::int32_t>(n), zeros, h, number,
                           Text(text, 120));
  ASSERT_LT(number, 11) << text;
  // Passing true makes the direct run follow the hydrograph and include its volume in the grid, as
  // the switch does in the collector call.
  const Direct d = route_directly(s, 3, w, h, end_time, s.upstream, true, 6.0, end_time);
  std::vector<double> expected(n);
  KWAVEVARIABLETOCONSTANTINTERVAL(kDt, d.outflow, d.steps, expected);
  EXPECT_EQ(outflow, expected);
  EXPECT_DOUBLE_EQ(s0, d.initial);
  EXPECT_EQ(zeros, s.upstream) << "the upstream work holds the upstream hydrograph";
  double v = 0.0;
  // The reported upstream volume must equal the trapezoidal sum of the whole hydrograph, base flow
  // included.
  for (std::size_t k = 1; k < n; ++k) v += (s.upstream[k] + s.upstream[k - 1]) * 0.5 * kDt;
  EXPECT_DOUBLE_EQ(vu, v);
}

}  // namespace
}  // namespace quorvale
