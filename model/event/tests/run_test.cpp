// Runs of the event model: the composition against the core's routines called by hand, the independence
// of the thread count, volume balance, failure containment and the results files.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "event/event.hpp"
#include "frame/frame.hpp"
#include "kwave/kwave.hpp"
#include "losses/losses.hpp"
#include "routing/routing.hpp"
#include "storms/storms.hpp"
#include "tables/tables.hpp"
#include "unitgraph/unitgraph.hpp"

namespace ev = quorvale::event;
namespace q = quorvale;

namespace {

const std::string kExample = std::string(QUORVALE_SOURCE_DIR) + "/examples/little-creek.toml";

// Compares bit patterns rather than values: 0.0 and -0.0 differ here, and a NaN equals an
// identical NaN. The test for empty keeps memcmp away from the null pointer that data() may return
// for an empty vector.
bool same_bytes(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// ---- The documented order, called by hand ---------------------------------------------------------------
// Each function below is written from docs/model-file.md ("How an element is computed"), not from the
// runner: the routines, their arguments and the array sizes stated there.

struct Msg {
  // The storage behind the message argument the core routines take. The hand-written order does
  // not read the text or the status back; the tests judge it by the arrays it yields.
  char text[512];
  q::Text view() { return q::Text(text, 512); }
};

std::vector<double> grid_minutes(const ev::Model& m) {
  std::vector<double> t(m.control.ordinate_count);
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = i * static_cast<double>(m.control.interval_minutes);
  return t;
}

// Gives the storm as depth per interval on the run's ordinates, n values long whatever the storm's
// own length. The count set in each branch says how many of them belong to the storm.
std::vector<double> hand_storm(const ev::Model& m, const ev::Storm& s) {
  const int dt = m.control.interval_minutes;
  const std::size_t n = m.control.ordinate_count;
  std::vector<double> h(n, 0.0);
  std::int32_t count = 0, status = 0;
  Msg msg;
  if (s.kind == ev::Storm::Kind::FrequencyFitted) {
    q::FREQBASEDHYPSTORM(dt, s.return_period, s.storm_area, s.depths, s.peak_position, count, h, status,
                         msg.view());
  } else if (s.kind == ev::Storm::Kind::FrequencyInterpolated) {
    q::FREQBASEDHYPSTORM1(dt, s.return_period, s.storm_area, s.depths, s.peak_position, count, h, status,
                          msg.view());
  } else if (s.kind == ev::Storm::Kind::StandardProject) {
    // The buffer must hold the whole 96-hour storm, 5760 minutes, even if the run is shorter. At
    // 60 minutes that is 97 ordinates; a 72-hour run has 73, so the copy keeps the first 73 and
    // drops the rest.
    std::vector<double> whole(std::max<std::size_t>(n, 5760 / dt + 1), 0.0);
    q::STANDARDPROJECTSTORM(dt, s.index_precipitation, s.index_multiplier, s.basin_area, s.concentrated,
                            count, whole, status, msg.view());
    std::copy(whole.begin(), whole.begin() + n, h.begin());
    count = std::min<std::int32_t>(count, static_cast<std::int32_t>(n));
  } else {
    // Cumulative depth from 0 one data step before the first reading, read at the run's times, differenced.
    std::vector<double> x{s.observed.minutes[0] - (s.observed.minutes[1] - s.observed.minutes[0])}, y{0.0};
    // Readings of 2 at minute 60 and 4 at minute 120 give the cumulative points (0, 0), (60, 2)
    // and (120, 6); at a 60-minute interval the differences are 0, 2 and 4. The first data step is
    // taken from the first two readings, so at least two are needed.
    double total = 0.0;
    for (std::size_t i = 0; i < s.observed.values.size(); ++i) {
      total += s.observed.values[i];
      x.push_back(s.observed.minutes[i]);
      y.push_back(total);
    }
    const auto t = grid_minutes(m);
    std::vector<double> g(n);
    q::INTERPOLATELINEAR(x, y, t, g, status, msg.view());
    for (std::size_t i = 0; i < n; ++i) {
      // Times off either end of the curve come back undefined. They take the depth reached there,
      // 0 before the first point and the full total after the last, so the differences below are
      // zero outside the data.
      if (g[i] == q::UNDEFINED) g[i] = t[i] < x.front() ? 0.0 : total;
    }
    // h[0] stays 0, because no interval of the run ends at its first ordinate.
    for (std::size_t i = 1; i < n; ++i) h[i] = g[i] - g[i - 1];
    count = static_cast<std::int32_t>(n);
  }
  // Ordinates past the storm's end are set to zero, whatever the routine left in them.
  for (std::size_t i = static_cast<std::size_t>(count); i < n; ++i) h[i] = 0.0;
  return h;
}

// Works down the chain of one subbasin: rain, excess after losses, direct runoff from the
// transform, then baseflow. The map keys are the quantity names the runner uses, since the
// comparison looks values up by name.
std::map<std::string, std::vector<double>> hand_subbasin(const ev::Model& m, const ev::Element& e,
                                                         const std::vector<double>& storm) {
  const int dt = m.control.interval_minutes;
  const std::size_t n = m.control.ordinate_count;
  // A copy, since the scale belongs to this subbasin and the storm may fall on others too.
  std::vector<double> p = storm;
  if (e.storm_scale != 1.0) {
    for (double& v : p) v *= e.storm_scale;
  }
  std::vector<double> x(n);
  std::int32_t status = 0;
  Msg msg;
  double out1 = 0, out2 = 0;
  switch (e.loss.method) {
    case ev::Loss::Method::InitialConstant:
      q::LOSSINITIALCONSTANT(dt, e.loss.initial_loss, out1, e.loss.constant_rate, e.loss.impervious, p, x,
                             status, msg.view());
      break;
    case ev::Loss::Method::CurveNumber: {
      const double cn = e.loss.curve_number;
      // Without a given value the initial abstraction is 0.2 of the retention 25400 / CN - 254 in
      // mm: a curve number of 80 gives 63.5 mm and so 12.7 mm.
      const double ia =
          e.loss.initial_abstraction ? *e.loss.initial_abstraction : 0.2 * (25400.0 / cn - 254.0);
      q::LOSSSCSCURVENUMBER(cn, ia, 0.0, out1, e.loss.impervious, p, x, status, msg.view());
      break;
    }
    case ev::Loss::Method::GreenAmpt:
      q::LOSSGREENAMPT(dt, e.loss.initial_loss, out1, e.loss.moisture_deficit, e.loss.suction,
                       e.loss.conductivity, 0.0, out2, e.loss.impervious, p, x, status, msg.view());
      break;
  }
  std::vector<double> direct(n, 0.0);
  const ev::Transform& tr = e.transform;
  if (tr.method == ev::Transform::Method::KinematicWave) {
    // The table is addressed by element number and row, both counted from 1. Elements 1 and 2 are
    // the planes and the channels follow from 3 on; entries not set here stay 0.
    double table[80] = {};
    std::span<double> t(table);
    for (int k = 0; k < 2; ++k) {
      q::kwave_entry(t, k + 1, 1) = tr.planes[k].length;
      q::kwave_entry(t, k + 1, 2) = tr.planes[k].slope;
      q::kwave_entry(t, k + 1, 3) = tr.planes[k].roughness;
      q::kwave_entry(t, k + 1, 4) = tr.planes[k].share;
      q::kwave_entry(t, k + 1, 5) = tr.planes[k].minimum_steps;
    }
    // The shape codes run in the same order as the table's elements, planes first, and are padded
    // with blanks to a fixed 20 characters.
    std::string codes = "PLANPLAN";
    for (std::size_t c = 0; c < tr.channels.size(); ++c) {
      const int el = static_cast<int>(c) + 3;
      const auto& ch = tr.channels[c];
      const double rows[7] = {ch.length,        ch.slope, ch.roughness, ch.area,
                              ch.minimum_steps, ch.width, ch.side_slope};
      for (int row = 1; row <= 7; ++row) q::kwave_entry(t, el, row) = rows[row - 1];
      codes += ch.shape;
    }
    codes.resize(20, ' ');
    const double none8[8] = {}, none3[3] = {};
    const std::int32_t counts[5] = {1, 1, 1, 1, 1};
    const double profiles[5] = {};
    double ends[5] = {}, summary[4] = {}, volumes[5] = {}, total_area = 0;
    std::vector<double> combined(n), upstream(n, 0.0);
    q::KWAVERUNOFFTRANSFORM(dt, e.area, static_cast<std::int32_t>(tr.channels.size() + 2), t, codes, false,
                            none8, none8, none3, static_cast<std::int32_t>(n), x, x, combined, false, 0.0,
                            total_area, counts, false, profiles, ends, static_cast<std::int32_t>(n), upstream,
                            direct, summary, volumes, status, msg.view());
  } else {
    // The other methods share one path: get a unit hydrograph, then convolve it with the excess.
    // Clark, SCS and Snyder first ask for a size, generate into a buffer larger than that and cut
    // it to the count returned; given ordinates are used as they stand.
    std::vector<double> uh;
    std::int32_t length = 0, count = 0;
    if (tr.method == ev::Transform::Method::UnitHydrograph) {
      uh = tr.ordinates;
    } else if (tr.method == ev::Transform::Method::Clark) {
      q::UNITGRAPHSIZE(dt, "CLARK", tr.time_of_concentration, tr.storage_coefficient, length, status,
                       msg.view());
      uh.assign(length + 2, 0.0);
      q::UNITGRAPHCLARK(dt, tr.time_of_concentration, tr.storage_coefficient, e.area,
                        tr.time_area.empty() ? 1 : 0, tr.time_area, count, uh, status, msg.view());
      uh.resize(count);
    } else if (tr.method == ev::Transform::Method::SCS) {
      q::UNITGRAPHSIZE(dt, "SCS", tr.lag, 0.0, length, status, msg.view());
      uh.assign(length + 1, 0.0);
      q::UNITGRAPHSCS(dt, tr.lag, e.area, count, uh, status, msg.view());
      uh.resize(count);
    } else {
      q::UNITGRAPHSIZE(dt, "SNYDER", tr.lag, tr.peaking, length, status, msg.view());
      uh.assign(4 * length + 8, 0.0);
      double tc = 0, r = 0;
      q::UNITGRAPHSNYDER(dt, tr.lag, tr.peaking, e.area, 1, {}, count, uh, tc, r, status, msg.view());
      uh.resize(count);
    }
    std::vector<double> zeros(uh.size(), 0.0), carry(uh.size());
    q::CONVOLUTEUNITGRAPH(uh, zeros, carry, x, direct);
  }
  // Without a baseflow method the baseflow stays zero and the outflow equals the direct runoff;
  // the recession routine is handed both to fill.
  std::vector<double> base(n, 0.0), total = direct;
  if (e.baseflow.method == ev::Baseflow::Method::Recession) {
    double end = 0, peak = 0;
    q::BASEFLOWRECESSION(dt, e.baseflow.recession_constant, e.baseflow.initial_flow, end,
                         e.baseflow.threshold_ratio, peak, e.baseflow.threshold_flow, direct, base, total);
  }
  return {
      {"precipitation", p}, {"excess", x}, {"direct runoff", direct}, {"baseflow", base}, {"outflow", total}};
}

std::map<std::string, std::vector<double>> hand_routed(const ev::Model& m, const ev::Element& e,
                                                       const std::vector<double>& inflow) {
  const int dt = m.control.interval_minutes;
  const std::size_t n = m.control.ordinate_count;
  std::vector<double> out(n, 0.0);
  std::int32_t status = 0;
  Msg msg;
  if (e.kind == ev::ElementKind::Reservoir) {
    const ev::Reservoir& r = e.reservoir;
    // The routine starts from a storage. An initial elevation, outflow or inflow is turned into
    // one through the reservoir's table; otherwise the initial value is a storage already.
    // Starting from inflow means the storage at which the outflow equals the first inflow: if the
    // table pairs outflow 4 with storage 500, a first inflow of 4 starts at 500.
    double s0 = r.initial_value;
    if (r.initial == ev::Reservoir::Initial::Elevation || r.initial == ev::Reservoir::Initial::Outflow ||
        r.initial == ev::Reservoir::Initial::Inflow) {
      const auto& column = r.initial == ev::Reservoir::Initial::Elevation ? r.elevation : r.outflow;
      const double at[1] = {r.initial == ev::Reservoir::Initial::Inflow ? inflow[0] : r.initial_value};
      double s[1];
      q::INTERPOLATELINEAR(column, r.storage, at, s, status, msg.view());
      s0 = s[0];
    }
    std::vector<double> storage(n);
    q::ROUTEPULSRESERVOIR(dt, r.storage, r.outflow, s0, inflow, out, storage, status, msg.view());
    return {{"inflow", inflow}, {"outflow", out}, {"storage", storage}};
  }
  const ev::Routing& ro = e.routing;
  // Without a given initial flow the reach starts at the first inflow, as if the flow had been
  // steady before the run.
  const double initial = ro.initial_flow ? *ro.initial_flow : inflow[0];
  const std::vector<double> lateral(n, 0.0);
  double a = 0, b = 0, c = 0, d = 0, f = 0, g = 0, h = 0, i = 0, j = 0;
  const double start[1] = {initial};
  double end[1];
  // Muskingum and Modified Puls keep one flow per sub-reach, so each sub-reach starts at the
  // initial flow.
  std::vector<double> first(ro.subreaches, initial), last(ro.subreaches);
  switch (ro.method) {
    case ev::Routing::Method::Muskingum:
      q::ROUTEMUSKINGUM(dt, ro.k_hours, ro.x, ro.subreaches, first, last, inflow, out, status, msg.view());
      break;
    case ev::Routing::Method::ModifiedPuls:
      q::ROUTEPULSCHANNEL(dt, ro.storage, ro.outflow, first, last, inflow, out, status, msg.view());
      break;
    case ev::Routing::Method::MuskingumCunge8Point:
      q::ROUTEMUSKINGUMCUNGE8POINT(dt, ro.length, ro.slope, std::span<const double, 8>(ro.stations),
                                   std::span<const double, 8>(ro.elevations),
                                   std::span<const double, 3>(ro.roughness3), false, start, end, inflow,
                                   lateral, out, a, b, c, d, f, g, h, i, j, status, msg.view());
      break;
    case ev::Routing::Method::MuskingumCungePrism:
      q::ROUTEMUSKINGUMCUNGEPRISM(dt, ro.length, ro.slope, ro.roughness, ro.shape, ro.width, ro.side_slope,
                                  false, start, end, inflow, lateral, out, a, b, c, d, f, g, h, i, j, status,
                                  msg.view());
      break;
    case ev::Routing::Method::KinematicWave:
      q::ROUTEKINEMATICWAVE(dt, ro.length, ro.slope, ro.roughness, ro.shape, ro.width, ro.side_slope,
                            ro.minimum_steps, 1, false, start, end, static_cast<std::int32_t>(n), inflow,
                            lateral, out, a, b, c, d, f, g, h, i, j, status, msg.view());
      break;
    case ev::Routing::Method::Lag:
      // A pure shift: with a lag of 2 intervals the outflow is initial, initial, inflow[0],
      // inflow[1] and so on. The test on k comes first, since k - lag_intervals below zero would
      // index outside the array.
      for (std::size_t k = 0; k < n; ++k)
        out[k] = k >= static_cast<std::size_t>(ro.lag_intervals) ? inflow[k - ro.lag_intervals] : initial;
      break;
  }
  return {{"inflow", inflow}, {"outflow", out}};
}

// The whole model by hand, in the model's topological order.
std::vector<std::map<std::string, std::vector<double>>> hand_run(const ev::Model& m) {
  // Storms are worked out once and indexed as in m.storms, which is how a subbasin's storm number
  // refers to them.
  std::vector<std::vector<double>> storms;
  for (const auto& s : m.storms) storms.push_back(hand_storm(m, s));
  std::vector<std::map<std::string, std::vector<double>>> results(m.elements.size());
  const std::size_t n = m.control.ordinate_count;
  // The order puts upstream elements first. Taken otherwise, results[u]["outflow"] would create an
  // empty series and the sum would read past its end.
  for (std::size_t idx : m.order) {
    const ev::Element& e = m.elements[idx];
    std::vector<double> inflow(n, 0.0);
    for (std::size_t u : e.upstream) {
      // Added in the order of e.upstream: floating-point sums depend on the order, and the
      // comparison with the runner is to the byte.
      for (std::size_t k = 0; k < n; ++k) inflow[k] += results[u]["outflow"][k];
    }
    switch (e.kind) {
      case ev::ElementKind::Subbasin:
        results[idx] = hand_subbasin(m, e, storms[e.storm]);
        break;
      case ev::ElementKind::Reach:
      case ev::ElementKind::Reservoir:
        results[idx] = hand_routed(m, e, inflow);
        break;
      case ev::ElementKind::Junction:
        results[idx] = {{"outflow", inflow}};
        break;
      case ev::ElementKind::Source: {
        std::vector<double> out(n);
        std::int32_t status = 0;
        Msg msg;
        q::INTERPOLATELINEAR(e.inflow.minutes, e.inflow.values, grid_minutes(m), out, status, msg.view());
        results[idx] = {{"outflow", out}};
        break;
      }
    }
    // Added last because the assignments above replace the whole map.
    if (!e.observed.empty()) results[idx]["observed"] = e.observed;
  }
  return results;
}

ev::RunResult run_on(const ev::Model& m, int threads) {
  ev::RunOptions o;
  o.threads = threads;
  return ev::run_model(m, o);
}

// Emptied before use, so that a count of the files in it sees what this run wrote and nothing
// older.
std::filesystem::path scratch(const char* name) {
  auto dir = std::filesystem::temp_directory_path() /
             ("qvm-event-run-" + std::string(name) + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Binary mode keeps the bytes as they are, which the hash and the whole-file comparisons rely on.
// A file that cannot be opened reads as an empty string.
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(EventRun, ExampleEqualsTheLibraryCalledByHand) {
  const ev::Model m = ev::load_model(kExample);
  const auto expected = hand_run(m);
  const ev::RunResult r = run_on(m, 4);
  ASSERT_FALSE(r.any_failed());
  std::size_t compared = 0;
  for (std::size_t i = 0; i < m.elements.size(); ++i) {
    SCOPED_TRACE(m.elements[i].name);
    // With equal counts and each of the runner's names found by hand, neither side has a series
    // the other lacks, provided a name occurs once per element.
    ASSERT_EQ(r.elements[i].quantities.size(), expected[i].size());
    for (const ev::Quantity& qn : r.elements[i].quantities) {
      auto it = expected[i].find(qn.name);
      ASSERT_NE(it, expected[i].end()) << qn.name;
      EXPECT_TRUE(same_bytes(qn.values, it->second)) << qn.name;
      ++compared;
    }
  }
  // Guards against passing on an almost empty comparison.
  EXPECT_GE(compared, 40u);
  // The example exercises every kind: the outlet carries water from all of them.
  const ev::Summary& outlet = r.elements[m.find("Outlet")].summary;
  EXPECT_GT(outlet.peak_flow, 10.0);
}

TEST(EventRun, ThreadCountDoesNotChangeAByte) {
  const ev::Model m = ev::load_model(kExample);
  const auto dir = scratch("threads");
  std::vector<std::string> csv_texts;
  ev::RunResult first;
  // The single-threaded run must come first: it is the reference for the later ones.
  for (int threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    ev::RunResult r = run_on(m, threads);
    const auto folder = dir / std::to_string(threads);
    ev::write_csv(m, r, folder.string());
    std::string all;
    for (const auto& e : m.elements) all += read_all(folder / (e.name + ".csv"));
    csv_texts.push_back(all);
    if (threads == 1) {
      // The move empties r, so the CSV files are written before it and the loop goes on to the
      // next count.
      first = std::move(r);
      continue;
    }
    for (std::size_t i = 0; i < m.elements.size(); ++i) {
      ASSERT_EQ(r.elements[i].quantities.size(), first.elements[i].quantities.size());
      for (std::size_t k = 0; k < r.elements[i].quantities.size(); ++k) {
        EXPECT_TRUE(same_bytes(r.elements[i].quantities[k].values, first.elements[i].quantities[k].values))
            << m.elements[i].name << " " << r.elements[i].quantities[k].name;
      }
    }
  }
  // A file that is missing reads as empty, so three empty texts would be equal too; the size check
  // rules that out.
  EXPECT_GT(csv_texts[0].size(), 10000u);
  EXPECT_EQ(csv_texts[0], csv_texts[1]);
  EXPECT_EQ(csv_texts[0], csv_texts[2]);
  std::filesystem::remove_all(dir);
}

namespace {
// A long run after a short storm, so that every hydrograph has passed by the end.
const char* const kBalance = R"(format_version = 1
[control]
name = "Balance"
units = "SI"
start = 2024-01-01T00:00:00
end = 2024-01-06T00:00:00
interval_minutes = 30
[storm.s]
kind = "frequency"
depths = [0, 0, 25, 32, 36, 44, 52, 60]
return_period = 50
peak_position = 30
[subbasin.Clark]
area = 20.0
downstream = "Musk"
storm = "s"
loss = { method = "curve-number", curve_number = 80, impervious = 0.1 }
transform = { method = "clark", time_of_concentration = 4.0, storage_coefficient = 3.0 }
[subbasin.Scs]
area = 12.0
downstream = "Puls"
storm = "s"
loss = { method = "initial-constant", initial_loss = 10.0, constant_rate = 1.5 }
transform = { method = "scs", lag = 2.5 }
[subbasin.Snyder]
area = 8.0
downstream = "Lake"
storm = "s"
loss = { method = "green-ampt", moisture_deficit = 0.3, suction = 100.0, conductivity = 3.0 }
transform = { method = "snyder", lag = 3.0, peaking = 0.6 }
[subbasin.Kw]
area = 3.0
downstream = "Cunge"
storm = "s"
loss = { method = "initial-constant", initial_loss = 0.0, constant_rate = 1.0 }
transform = { method = "kinematic-wave", planes = [{ length = 100.0, slope = 0.02, roughness = 0.1, share = 100.0 }], channels = [{ length = 2000.0, slope = 0.01, roughness = 0.04, width = 3.0, side_slope = 1.0 }] }
[reach.Musk]
downstream = "Out"
method = "muskingum"
k = 3.0
x = 0.25
[reach.Puls]
downstream = "Out"
method = "modified-puls"
storage = [0, 100, 300, 700, 1500, 3000]
outflow = [0, 5, 15, 35, 80, 200]
[reach.Cunge]
downstream = "Out"
method = "muskingum-cunge"
length = 6000.0
slope = 0.002
section = "trapezoid"
roughness = 0.04
width = 6.0
side_slope = 2.0
[reservoir.Lake]
downstream = "Out"
storage = [0, 500, 1200, 2500, 5000]
outflow = [0, 4, 12, 40, 120]
initial_outflow = 0.0
[junction.Out]
)";

// Trapezoidal rule over flows at the ordinates, the two end values counting half. Flows of 0, 2
// and 4 m³/s at 1800 seconds give (0 + 2 + 2) * 1800 = 7200 m³.
double volume(const std::vector<double>& q, double dt_seconds) {
  double s = 0.0;
  for (std::size_t i = 0; i < q.size(); ++i) s += (i == 0 || i + 1 == q.size() ? 0.5 : 1.0) * q[i];
  return s * dt_seconds;
}
// A plain sum, since precipitation and excess are depths per interval and not rates at a moment.
double total(const std::vector<double>& v) {
  double s = 0.0;
  for (double x : v) s += x;
  return s;
}
}  // namespace

TEST(EventRun, VolumeBalanceOfEveryElement) {
  const ev::Model m = ev::parse_model(kBalance, "balance.toml");
  const ev::RunResult r = run_on(m, 2);
  ASSERT_FALSE(r.any_failed());
  // Seconds per interval; it must follow interval_minutes in kBalance, which is 30.
  const double dt = 30.0 * 60.0;
  for (std::size_t i = 0; i < m.elements.size(); ++i) {
    const ev::Element& e = m.elements[i];
    const ev::ElementResult& er = r.elements[i];
    SCOPED_TRACE(e.name);
    if (e.kind == ev::ElementKind::Subbasin) {
      const auto& p = er.find("precipitation")->values;
      const auto& x = er.find("excess")->values;
      for (std::size_t k = 0; k < p.size(); ++k) {
        EXPECT_GE(x[k], 0.0);
        EXPECT_LE(x[k], p[k] + 1e-12);
      }
      // Excess depth over the area (1 mm on 1 km² is 1000 m³) is the direct-runoff volume. A unit
      // hydrograph holds exactly 1 mm; the kinematic wave's variable-step scheme keeps continuity to 1 or 2
      // percent (1.25 % here at 30 minutes, 0.6 % at 60, 0.04 % at 10).
      const double excess_volume = total(x) * e.area * 1000.0;
      const double runoff_volume = volume(er.find("direct runoff")->values, dt);
      const double tolerance = e.transform.method == ev::Transform::Method::KinematicWave ? 2e-2 : 1e-6;
      EXPECT_NEAR(runoff_volume / excess_volume, 1.0, tolerance);
      EXPECT_GT(total(p), total(x));  // something was lost
    } else if (e.kind == ev::ElementKind::Reach || e.kind == ev::ElementKind::Reservoir) {
      const auto& in = er.find("inflow")->values;
      const auto& out = er.find("outflow")->values;
      const double vin = volume(in, dt), vout = volume(out, dt);
      // Whatever entered and did not leave must still be in storage. The branches work out that
      // change in the way the method defines storage and, where needed, loosen the tolerance.
      double storage_change = 0.0;
      double tolerance = 1e-9;
      if (e.kind == ev::ElementKind::Reservoir) {
        const auto& s = er.find("storage")->values;
        storage_change = s.back() - s.front();
      } else if (e.routing.method == ev::Routing::Method::Muskingum) {
        // S = K (x I + (1 - x) O) for one sub-reach: continuity holds step by step.
        const double k = e.routing.k_hours * 3600.0, x = e.routing.x;
        // With K of 3 hours, 10800 s, and x of 0.25, an inflow up by 4 m³/s and an outflow up by 2
        // give 10800 * (1 + 1.5) = 27000 m³.
        storage_change = k * (x * (in.back() - in.front()) + (1 - x) * (out.back() - out.front()));
      } else if (e.routing.method == ev::Routing::Method::ModifiedPuls) {
        // Storage on the table at the outflows of the first and last ordinates.
        std::vector<double> at{out.front(), out.back()}, s(2);
        std::int32_t status = 0;
        Msg msg;
        // The table is read backwards here, from outflow to storage.
        q::INTERPOLATELINEAR(e.routing.outflow, e.routing.storage, at, s, status, msg.view());
        storage_change = s[1] - s[0];
        tolerance = 1e-6;
      } else {
        // Muskingum-Cunge: storage at the ends is negligible after five days; the method's iteration
        // converges to 1 % per cell.
        tolerance = 1e-2;
      }
      // Relative to the inflow volume, so one tolerance suits large and small elements.
      EXPECT_NEAR((vin - vout - storage_change) / vin, 0.0, tolerance)
          << vin << " " << vout << " " << storage_change;
    }
  }
  // The junction passes on the sum of what enters it.
  const auto& out = r.elements[m.find("Out")].find("outflow")->values;
  double sum_in = 0.0;
  for (std::size_t u : m.elements[m.find("Out")].upstream)
    sum_in += volume(r.elements[u].find("outflow")->values, dt);
  EXPECT_NEAR(volume(out, dt) / sum_in, 1.0, 1e-12);
}

TEST(EventRun, AFailingElementStopsOnlyItsDownstream) {
  // The lake's table ends at 1 m³/s: the flood drives the storage indication beyond it, which the
  // reservoir routine reports as an error. The other branch and its reach still run.
  std::string text = kBalance;
  // Both lines are replaced together, as the storage and outflow columns must keep the same
  // length. If the text of kBalance changes so that find misses, replace throws and the test fails
  // rather than running the unbroken model.
  text.replace(text.find("storage = [0, 500, 1200, 2500, 5000]\noutflow = [0, 4, 12, 40, 120]"),
               std::strlen("storage = [0, 500, 1200, 2500, 5000]\noutflow = [0, 4, 12, 40, 120]"),
               "storage = [0, 1, 2]\noutflow = [0, 0.5, 1.0]");
  // kBalance ends inside the table of junction Out, so the first appended key belongs to it. Below
  // then lies two steps from the lake.
  text += "downstream = \"Below\"\n[junction.Below]\n";
  const ev::Model m = ev::parse_model(text, "failing.toml");
  const ev::RunResult r = run_on(m, 3);
  EXPECT_TRUE(r.any_failed());
  const auto status = [&](const char* name) { return r.elements[m.find(name)].status; };
  EXPECT_EQ(status("Lake"), ev::ElementResult::Status::Failed);
  EXPECT_NE(r.elements[m.find("Lake")].error.find(
                "RoutePulsReservoir (message 12): Error in Storage-Outflow interpolation."),
            std::string::npos)
      << r.elements[m.find("Lake")].error;
  EXPECT_EQ(status("Out"), ev::ElementResult::Status::NotComputed);
  // The stop is handed on: Below has no failed element directly upstream, only Out, which was not
  // computed.
  EXPECT_EQ(status("Below"), ev::ElementResult::Status::NotComputed);
  EXPECT_NE(r.elements[m.find("Out")].error.find("'Lake'"), std::string::npos);
  // Snyder feeds the lake and so comes before the failure; the others reach Out by paths of their
  // own.
  for (const char* name : {"Clark", "Scs", "Snyder", "Kw", "Musk", "Puls", "Cunge"}) {
    EXPECT_EQ(status(name), ev::ElementResult::Status::Computed) << name;
  }
}

TEST(EventRun, LibraryWarningsAreKeptWithTheirElement) {
  // A 60-minute interval against a 2-hour SCS lag: the unit hydrograph warns (interval above 0.29 lag).
  std::string text = kBalance;
  // The Scs subbasin's lag is 2.5 hours, so the limit is 0.29 * 2.5 = 0.725 hours, or 43.5
  // minutes: 60 is over it, while kBalance's own 30 is not.
  text.replace(text.find("interval_minutes = 30"), std::strlen("interval_minutes = 30"),
               "interval_minutes = 60");
  const ev::Model m = ev::parse_model(text, "warn.toml");
  const ev::RunResult r = run_on(m, 1);
  const auto& w = r.elements[m.find("Scs")].warnings;
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(
      w[0],
      "UnitgraphSCS (message 4): Control specifications time interval is greater than 0.29 * subbasin lag; "
      "reduce time interval");
  EXPECT_TRUE(r.elements[m.find("Clark")].warnings.empty());
  EXPECT_EQ(r.elements[m.find("Scs")].status, ev::ElementResult::Status::Computed);

  // A storm's warning goes with each subbasin it falls on: the example's 96-hour storm outlasts its
  // 72-hour run, and only the Meadow subbasin receives it.
  const ev::Model example = ev::load_model(kExample);
  const ev::RunResult er = run_on(example, 2);
  for (std::size_t i = 0; i < example.elements.size(); ++i) {
    const auto& ew = er.elements[i].warnings;
    if (example.elements[i].name == "Meadow") {
      ASSERT_EQ(ew.size(), 1u);
      EXPECT_EQ(ew[0].rfind("storm 'standard-project': the 96-hour storm is longer than the run", 0), 0u)
          << ew[0];
    } else {
      EXPECT_TRUE(ew.empty()) << example.elements[i].name << ": " << ew.front();
    }
  }
}

namespace {
// Returns what the shell command prints on standard output, and an empty string if it cannot be
// started. Error output is included when the command itself redirects it, as the calls below do
// with 2>&1.
std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, got);
    pclose(p);
  }
  return out;
}
}  // namespace

TEST(EventResults, GeoPackageOpensInGdalAndHoldsTheSummary) {
  const ev::Model m = ev::load_model(kExample);
  const ev::RunResult r = run_on(m, 0);
  const auto dir = scratch("gpkg");
  const std::string path = (dir / "results.gpkg").string();
  ev::write_geopackage(m, r, path);
  // Only the results file: the temporary it was written as is gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()),
            1);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // First column of the first row as text. An SQL error, no row and NULL all give an empty string,
  // so a missing table shows up as a failed comparison with the expected text.
  auto scalar = [&](const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    std::string v;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      v = t ? t : "";
    }
    sqlite3_finalize(s);
    return v;
  };
  EXPECT_EQ(scalar("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(scalar("PRAGMA application_id"), "1196444487");
  EXPECT_EQ(scalar("PRAGMA user_version"), "10301");
  EXPECT_EQ(scalar("SELECT model_sha256 FROM run"), ev::sha256_hex(read_all(kExample)));
  EXPECT_EQ(scalar("SELECT model_text FROM run"), read_all(kExample));
  EXPECT_EQ(scalar("SELECT count(*) FROM summary"), std::to_string(m.elements.size()));
  std::size_t rows = 0;
  // One row per quantity and ordinate: an element with 3 quantities on 25 ordinates adds 75 rows.
  for (const auto& e : r.elements) rows += e.quantities.size() * m.control.ordinate_count;
  EXPECT_EQ(scalar("SELECT count(*) FROM series"), std::to_string(rows));
  // The series of the outlet in the file is the run's outflow, value for value.
  const auto& outflow = r.elements[m.find("Outlet")].find("outflow")->values;
  EXPECT_EQ(scalar("SELECT count(*) FROM series WHERE element = 'Outlet' AND quantity = 'outflow'"),
            std::to_string(outflow.size()));
  char sql[256];
  // Seventeen significant digits bring back any double exactly, so SQL can test for equality.
  // Index 48 and the time in the query name the same ordinate and depend on the example's start
  // and interval; change them together.
  std::snprintf(sql, sizeof sql,
                "SELECT value = %.17g FROM series WHERE element = 'Outlet' AND quantity = 'outflow' "
                "AND time = '2024-05-10T12:00:00.000Z'",
                outflow[48]);
  EXPECT_EQ(scalar(sql), "1");
  sqlite3_close(db);

  // The checks up to here need SQLite alone; those below also need GDAL's command-line tool and
  // are skipped without it.
  if (std::system("command -v ogrinfo >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed";
  const std::string layers = command_output("ogrinfo -ro -q '" + path + "' 2>&1");
  // ogrinfo puts the geometry type in brackets after the layer name; None marks a table without
  // geometry.
  for (const char* layer : {"run", "summary", "series", "units"}) {
    EXPECT_NE(layers.find(std::string(": ") + layer + " (None)"), std::string::npos) << layers;
  }
  const std::string outlet = command_output(
      "ogrinfo -ro -q '" + path +
      "' -sql \"SELECT peak_flow, nash_sutcliffe FROM summary WHERE element = 'Outlet'\" 2>&1");
  const ev::Summary& s = r.elements[m.find("Outlet")].summary;
  const auto at = outlet.find("peak_flow (Real) = ");
  ASSERT_NE(at, std::string::npos) << outlet;
  // ogrinfo prints 15 significant digits.
  EXPECT_NEAR(std::stod(outlet.substr(at + 19)), s.peak_flow, 1e-12 * s.peak_flow);
  // The coefficient is optional, so it is checked when the run has one; the text looked for fits a
  // value from 0 to below 1.
  if (s.nash_sutcliffe) EXPECT_NE(outlet.find("nash_sutcliffe (Real) = 0."), std::string::npos) << outlet;
  std::filesystem::remove_all(dir);
}

TEST(EventResults, AFailedRunDoesNotReplaceEarlierResults) {
  std::string text = kBalance;
  text.replace(text.find("storage = [0, 500, 1200, 2500, 5000]\noutflow = [0, 4, 12, 40, 120]"),
               std::strlen("storage = [0, 500, 1200, 2500, 5000]\noutflow = [0, 4, 12, 40, 120]"),
               "storage = [0, 1, 2]\noutflow = [0, 0.5, 1.0]");
  const auto dir = scratch("kept");
  const std::string path = (dir / "results.gpkg").string();
  // Plain text is enough here, because the test compares the bytes before and after and does not
  // open the file as a database.
  std::ofstream(path) << "earlier results";
  const ev::Model m = ev::parse_model(text, "failing.toml");
  const ev::RunResult r = run_on(m, 2);
  ASSERT_TRUE(r.any_failed());
  // With a failed element the results go to a sibling file, '.partial' before the extension, and
  // the returned path tells the caller which file was written.
  const std::string written = ev::write_run_geopackage(m, r, path);
  EXPECT_EQ(read_all(path), "earlier results");
  EXPECT_EQ(written, (dir / "results.partial.gpkg").string());
  EXPECT_TRUE(std::filesystem::exists(written));
  // A successful run replaces the file.
  const ev::Model good = ev::parse_model(kBalance, "balance.toml");
  EXPECT_EQ(ev::write_run_geopackage(good, run_on(good, 2), path), path);
  EXPECT_NE(read_all(path), "earlier results");
  // A folder that cannot be written names the file and leaves nothing behind.
  EXPECT_THROW(ev::write_geopackage(good, run_on(good, 1), "/nonexistent-folder/results.gpkg"),
               std::runtime_error);
  std::filesystem::remove_all(dir);
}

TEST(EventResults, CsvPerElementInTheModelsUnits) {
  std::string text = kBalance;
  text.replace(text.find("units = \"SI\""), std::strlen("units = \"SI\""), "units = \"US\"");
  const ev::Model m = ev::parse_model(text, "us.toml");
  const ev::RunResult r = run_on(m, 1);
  const auto dir = scratch("csv");
  ev::write_csv(m, r, dir.string());
  std::ifstream in(dir / "Clark.csv");
  std::string header, first;
  std::getline(in, header);
  std::getline(in, first);
  EXPECT_EQ(header, "time,precipitation (in),excess (in),direct runoff (cfs),baseflow (cfs),outflow (cfs)");
  EXPECT_EQ(first.substr(0, 20), "2024-01-01T00:00:00,");
  // The outflow column is the internal m³/s divided by the library's ft³ to m³ factor.
  std::string line;
  // The header and ordinate 0 are already read, so 30 more lines end at ordinate 30, the one
  // compared below.
  for (int k = 0; k < 30; ++k) std::getline(in, line);
  const double csv_flow = std::stod(line.substr(line.rfind(',') + 1));
  const double internal = r.elements[m.find("Clark")].find("outflow")->values[30];
  // The tolerance is relative for large flows and 1e-9 for flows near zero.
  EXPECT_NEAR(csv_flow, internal / 0.028316846592000004, 1e-9 * (1.0 + internal));
  std::filesystem::remove_all(dir);
}
