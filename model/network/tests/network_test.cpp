// Network routing: input validation, the router against reaches routed by hand, thread counts, time
// chunks, and the files.
#include "network.hpp"

#include <gtest/gtest.h>
#include <netcdf.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "frame/frame.hpp"
#include "network_io.hpp"
#include "routing/routing.hpp"
#include "synthetic.hpp"

namespace net = quorvale::model::network;

namespace {

// The parameters form a valid reach for either method, so a case changes just the field it is
// testing. An empty `down` marks the outlet. The routing by hand further down passes its sub-reach
// count as a literal 2, and sizes its state vectors with it, so a change to `sub_reaches` here
// must be made there too.
net::ReachRecord reach(std::string id, std::string down, double length = 2000.0) {
  net::ReachRecord r;
  r.id = std::move(id);
  r.downstream = std::move(down);
  r.length = length;
  r.slope = 0.001;
  r.mannings_n = 0.04;
  r.bottom_width = 10.0;
  r.side_slope = 2.0;
  r.k_hours = 0.5;
  r.x = 0.2;
  r.sub_reaches = 2;
  return r;
}

// Ends each problem with a newline, so a search for a fragment covers the whole report but a
// fragment without a newline cannot match across two neighbouring problems.
std::string all_problems(const net::InputError& e) {
  std::string s;
  for (const auto& p : e.problems()) s += p + "\n";
  return s;
}

// The process id in the name keeps test processes running at the same time apart. Within one
// process each call gives the same directory, which the file tests remove when they are done, so
// these tests must run one after another.
std::filesystem::path scratch_dir() {
  auto dir = std::filesystem::temp_directory_path() / ("qvm_network_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

// Stricter than `==` on the vectors: 0.0 and -0.0 differ here, while two NaNs with equal bits
// match. The size test comes first because `memcmp` reads `a.size()` values from both.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Routes the whole network into memory.
std::vector<double> route_all(const net::Network& network, const std::vector<double>& lateral,
                              net::RouteOptions o, net::RouteReport* report = nullptr) {
  // One row per reach: step t of reach r is at r * steps + t, the layout used for the lateral
  // inflow as well. The fill of -7 is a flow no test expects, so a value the router leaves
  // unwritten shows up in the comparisons, where a zero might pass for a result.
  std::vector<double> out(network.size() * o.steps, -7.0);
  net::ArrayLateral source(lateral, o.steps);
  net::ArraySink sink(out, o.steps);
  auto r = net::route(network, source, sink, o);
  if (report) *report = r;
  return out;
}

}  // namespace

// ---- Bad input ------------------------------------------------------------------------------------------

TEST(NetworkInput, EveryFaultIsReportedWithItsIds) {
  // A case passes when each of its fragments occurs somewhere in the report. The last case puts
  // several faults into one table, which requires `build` to collect them all before it throws
  // rather than stop at the first. In the cycle case E drains into the loop without being part of
  // it, and the expected path names B, C and D alone.
  struct Case {
    const char* name;
    std::vector<net::ReachRecord> reaches;
    std::vector<std::string> expected;  // fragments of the report
  };
  auto zero_length = reach("B", "A", 0.0);
  auto negative_length = reach("C", "A", -5.0);
  const std::vector<Case> cases{
      {"unknown downstream",
       {reach("A", ""), reach("B", "A"), reach("C", "Q")},
       {"not in the table", "C -> Q"}},
      {"cycle",
       {reach("A", ""), reach("B", "C"), reach("C", "D"), reach("D", "B"), reach("E", "B")},
       {"cycles", "B -> C -> D -> B"}},
      {"two downstream ids",
       {reach("A", ""), reach("B", "A"), reach("C", "A"), reach("B", "C")},
       {"two downstream ids", "B -> A and C"}},
      {"self loop", {reach("A", ""), reach("B", "B")}, {"drain into themselves", "B"}},
      {"non-positive length", {reach("A", ""), zero_length, negative_length}, {"length", "B, C"}},
      {"all at once",
       {reach("A", ""), reach("B", "Z"), reach("C", "D"), reach("D", "C"), reach("E", "A", 0.0),
        reach("F", "A"), reach("F", "E")},
       {"B -> Z", "C -> D -> C", "reaches whose length", ": E", "F -> A and E"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // The result is dropped because only the exception matters: the line after this is reached
      // when `build` accepts the bad table. An exception of another type is not caught here and
      // fails the test through the framework.
      net::Network::build(c.reaches, net::Method::muskingum_cunge);
      ADD_FAILURE() << "accepted";
    } catch (const net::InputError& e) {
      const auto text = all_problems(e);
      for (const auto& fragment : c.expected) EXPECT_NE(text.find(fragment), std::string::npos) << text;
    }
  }
}

TEST(NetworkInput, MethodSpecificParameters) {
  // One table with three faults is built under both methods. K = -1 and x = 0.7 (above the limit
  // of 0.5) concern Muskingum, n = 0 concerns Muskingum-Cunge, so each build must report the
  // faults of the parameters its own method uses. The (1) in the expected texts agrees with the
  // single id listed after it.
  auto bad_k = reach("B", "A");
  bad_k.k_hours = -1.0;
  auto bad_x = reach("C", "A");
  bad_x.x = 0.7;
  auto bad_n = reach("D", "A");
  bad_n.mannings_n = 0.0;
  const std::vector<net::ReachRecord> table{reach("A", ""), bad_k, bad_x, bad_n};
  try {
    net::Network::build(table, net::Method::muskingum);
    ADD_FAILURE();
  } catch (const net::InputError& e) {
    const auto text = all_problems(e);
    EXPECT_NE(text.find("Muskingum K (hours) (1): B"), std::string::npos) << text;
    EXPECT_NE(text.find("between 0 and 0.5 (1): C"), std::string::npos) << text;
    // An absence check: D's zero roughness must not stop a network that is routed by a method
    // which does not read it.
    EXPECT_EQ(text.find("Manning"), std::string::npos) << "n is not used by Muskingum";
  }
  try {
    net::Network::build(table, net::Method::muskingum_cunge);
    ADD_FAILURE();
  } catch (const net::InputError& e) {
    EXPECT_NE(all_problems(e).find("Manning's n is not positive (1): D"), std::string::npos);
  }
}

TEST(NetworkInput, CsvMissingColumnsAndBadNumbersNamed) {
  const auto dir = scratch_dir();
  {
    // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
    // closed before `read_network` opens it.
    std::ofstream(dir / "missing.csv") << "id,downstream,length,slope\n1,,100,0.01\n";
    std::ofstream(dir / "numbers.csv") << "id,downstream,length,slope,mannings_n,bottom_width,side_slope\n"
                                          "1,,100,0.01,0.04,5,1\n2,1,abc,0.01,0.04,5,1\n3,1,100,0.01,x,5,1\n";
  }
  try {
    net::read_network((dir / "missing.csv").string(), "", {}, net::Method::muskingum_cunge);
    ADD_FAILURE();
  } catch (const net::InputError& e) {
    EXPECT_NE(all_problems(e).find("missing columns mannings_n, bottom_width, side_slope"), std::string::npos)
        << all_problems(e);
  }
  try {
    net::read_network((dir / "numbers.csv").string(), "", {}, net::Method::muskingum_cunge);
    ADD_FAILURE();
  } catch (const net::InputError& e) {
    const auto text = all_problems(e);
    EXPECT_NE(text.find("line 3, field length: 'abc'"), std::string::npos) << text;
    EXPECT_NE(text.find("line 4, field mannings_n: 'x'"), std::string::npos) << text;
  }
  // Renamed columns are found through the mapping.
  std::ofstream(dir / "renamed.csv") << "COMID,TOCOMID,len,slope,mannings_n,bottom_width,side_slope\n"
                                        "7,0,100,0.01,0.04,5,1\n8,7,100,0.01,0.04,5,1\n";
  net::Columns columns;
  // Each pair is field=column, and the blank after a comma has to be tolerated. Fields left out of
  // the mapping, such as slope, are still looked up under their own names.
  columns.apply("id=COMID, downstream=TOCOMID,length=len");
  const auto network =
      net::read_network((dir / "renamed.csv").string(), "", columns, net::Method::muskingum_cunge);
  ASSERT_EQ(network.size(), 2u);
  // Indices follow the order of the file: COMID 8 is reach 1 and drains to reach 0. COMID 7 has
  // TOCOMID 0, which matches no row, yet it is expected to be the outlet (-1) and not an unknown
  // downstream id.
  EXPECT_EQ(network.downstream(1), 0);
  EXPECT_EQ(network.downstream(0), -1);
  std::filesystem::remove_all(dir);
}

// ---- The router against reaches routed by hand ----------------------------------------------------------

namespace {

// A small tree in a table order that is not topological:
//   F, G -> E; E, D -> B; C, B -> A (outlet); H -> A too.
std::vector<net::ReachRecord> small_tree() {
  // E and A stand ahead of reaches that drain into them, so routing in plain table order would use
  // inflows not yet computed. The lengths all differ, so that swapping two reaches changes the
  // flows.
  return {reach("E", "B", 3100), reach("A", "", 2500),  reach("F", "E", 1200), reach("C", "A", 4000),
          reach("B", "A", 1800), reach("G", "E", 2200), reach("D", "B", 1500), reach("H", "A", 2700)};
}

// A bell-shaped pulse over a base flow, shifted by reach so that no two rows are alike. Reach 2,
// for example, has a base of 0.5 + 0.2 = 0.7 and peaks at step 20 + 6 = 26 with 8.7.
std::vector<double> storm(std::size_t reaches, std::size_t steps) {
  std::vector<double> v(reaches * steps);
  for (std::size_t r = 0; r < reaches; ++r)
    for (std::size_t t = 0; t < steps; ++t)
      v[r * steps + t] = 0.5 + 0.1 * r + 8.0 * std::exp(-std::pow((double(t) - 20.0 - 3.0 * r) / 6.0, 2.0));
  return v;
}

}  // namespace

TEST(NetworkRouter, EqualsReachesRoutedByHandInTopologicalOrder) {
  using namespace quorvale;
  const std::size_t steps = 96;
  const std::int32_t interval = 15;
  for (auto method : {net::Method::muskingum_cunge, net::Method::muskingum}) {
    SCOPED_TRACE(method == net::Method::muskingum ? "muskingum" : "muskingum-cunge");
    const auto network = net::Network::build(small_tree(), method);
    const auto lateral = storm(network.size(), steps);
    net::RouteOptions o;
    o.method = method;
    o.interval_minutes = interval;
    o.steps = steps;
    o.threads = 4;
    const auto routed = route_all(network, lateral, o);

    // By hand: each reach after its upstream reaches, inflow summed in table order, the core routines
    // called directly.
    std::vector<std::vector<double>> out(network.size());
    // Any order works in which a reach follows everything that drains into it: E after F and G, B
    // after E and D, A after C, B and H. A change to `small_tree` needs a matching change here.
    const std::vector<std::string> by_hand_order{"F", "C", "G", "D", "H", "E", "B", "A"};
    for (const auto& id : by_hand_order) {
      const auto r = static_cast<std::size_t>(network.find(id));
      const auto& p = network.reach(r);
      std::vector<double> inflow(steps, 0.0);
      // Scanning u upwards fixes the order of the additions. Floating-point sums depend on that
      // order, and the comparison below is bit for bit, so adding the same inflows in another
      // order could fail in the last digit.
      for (std::size_t u = 0; u < network.size(); ++u)
        if (network.downstream(u) == static_cast<std::int64_t>(r)) {
          // `out[u]` stays empty until reach u has been routed, so this catches a wrong order by
          // hand, and it stops the test before the loop below would read past the end of an empty
          // vector.
          ASSERT_FALSE(out[u].empty())
              << "upstream " << network.reach(u).id << " of " << id << " not routed yet";
          for (std::size_t t = 0; t < steps; ++t) inflow[t] += out[u][t];
        }
      const double* lat = lateral.data() + r * steps;
      out[r].assign(steps, 0.0);
      char buf[200];
      Text message(buf, 200);
      // Starts as a failure, so that the check for 0 below passes only if the routine has set the
      // status itself.
      std::int32_t status = -1;
      if (method == net::Method::muskingum) {
        // Muskingum has no separate lateral term in this call: the lateral inflow is added to the
        // upstream inflow at the head of the reach and the sum is routed as one hydrograph.
        std::vector<double> total(steps);
        for (std::size_t t = 0; t < steps; ++t) total[t] = inflow[t] + lat[t];
        // Both sub-reaches start with the first total inflow as their outflow, that is, from
        // steady flow. The router has to start in the same way for the results to be equal from
        // step 0 on.
        std::vector<double> initial(2, total[0]), final_outflows(2);
        ROUTEMUSKINGUM(interval, p.k_hours, p.x, 2, initial, final_outflows, total, out[r], status, message);
      } else {
        // Muskingum-Cunge takes its lateral inflow per metre of reach, hence the division by the
        // length.
        std::vector<double> per_metre(steps), start(5), end(5);
        for (std::size_t t = 0; t < steps; ++t) per_metre[t] = lat[t] / p.length;
        // The starting flow grows along the reach as the lateral inflow joins it, over five evenly
        // spaced points. With an inflow of 2 and a lateral of 1 the values are 2, 2.25, 2.5, 2.75
        // and 3, so the last point already carries the full steady outflow.
        for (int k = 0; k < 5; ++k) start[k] = inflow[0] + lat[0] * (k / 4.0);
        double a, b, c, d, e, f, g, h, i;
        ROUTEMUSKINGUMCUNGEPRISM(interval, p.length, p.slope, p.mannings_n, "TRAP", p.bottom_width,
                                 p.side_slope, false, start, end, inflow, per_metre, out[r], a, b, c, d, e, f,
                                 g, h, i, status, message);
      }
      ASSERT_EQ(status, 0) << id;
      // Cuts the row of reach r out of the routed array, giving both sides the same length for the
      // bitwise comparison.
      const std::vector<double> got(routed.begin() + r * steps, routed.begin() + (r + 1) * steps);
      EXPECT_TRUE(same_bits(got, out[r])) << "reach " << id;
    }
  }
}

TEST(NetworkRouter, SteadyLateralInflowStaysSteadyAndAccumulates) {
  // Every reach takes 1 m3/s: each outflow is the number of reaches at and above it, to rounding. For
  // Muskingum-Cunge this holds also in the cells where the Courant number is small and the reach router
  // clips a negative C2 into C1 and C3: their lateral weight follows.
  const std::size_t steps = 48;
  for (auto method : {net::Method::muskingum, net::Method::muskingum_cunge}) {
    // Relative tolerances, scaled by the expected flow in the assertion: for A, with 8 reaches at
    // and above it, Muskingum may be off by 8e-12.
    const double tolerance = method == net::Method::muskingum ? 1e-12 : 1e-9;
    const auto network = net::Network::build(small_tree(), method);
    std::vector<double> lateral(network.size() * steps, 1.0);
    net::RouteOptions o;
    o.method = method;
    o.interval_minutes = 30;
    o.steps = steps;
    const auto routed = route_all(network, lateral, o);
    // Counts include the reach itself: E has F, G and E, so 3; B adds D and itself to those, so 5;
    // A collects all 8. The check starts at step 0, so it also requires the router to start from
    // steady flow rather than from empty reaches.
    const std::map<std::string, double> above{{"A", 8}, {"B", 5}, {"E", 3}, {"C", 1},
                                              {"D", 1}, {"F", 1}, {"G", 1}, {"H", 1}};
    for (std::size_t r = 0; r < network.size(); ++r)
      for (std::size_t t = 0; t < steps; ++t)
        ASSERT_NEAR(routed[r * steps + t], above.at(network.reach(r).id),
                    tolerance * above.at(network.reach(r).id))
            << network.reach(r).id << " step " << t;
  }
}

// A uniform chain of reaches fed only by lateral inflow, a pulse over a base flow: the water entered along
// the chain leaves the outlet once the chain has drained back to its base flow (the start and end storages
// are then those of the same steady flow), whichever method routes it.
TEST(NetworkRouter, ChainFedByLateralInflowKeepsItsWater) {
  // 600 steps of 15 minutes are 150 hours, while the pulse below ends after 18. The long tail is
  // what lets the chain drain; with fewer steps, water still stored in the reaches would be
  // missing from the outlet volume.
  const std::size_t chain = 20, steps = 600;
  std::vector<net::ReachRecord> records;
  // Reach i drains to i + 1 and the last one gets an empty id, which makes it the outlet. The
  // table is therefore already in upstream-to-downstream order, with the outlet at index chain -
  // 1.
  for (std::size_t i = 0; i < chain; ++i)
    records.push_back(reach("c" + std::to_string(i), i + 1 < chain ? "c" + std::to_string(i + 1) : "", 5000));
  std::vector<double> lateral(chain * steps);
  for (std::size_t r = 0; r < chain; ++r)
    for (std::size_t t = 0; t < steps; ++t)
      lateral[r * steps + t] =
          0.2 + (t >= 24 && t < 72 ? 2.0 * std::sin(3.141592653589793 * (t - 24) / 48.0) : 0.0);
  for (auto method : {net::Method::muskingum_cunge, net::Method::muskingum}) {
    SCOPED_TRACE(method == net::Method::muskingum ? "muskingum" : "muskingum-cunge");
    const auto network = net::Network::build(records, method);
    net::RouteOptions o;
    o.method = method;
    o.interval_minutes = 15;
    o.steps = steps;
    const auto routed = route_all(network, lateral, o);
    const std::size_t outlet = chain - 1;
    double in = 0.0, out = 0.0;
    // Trapezoidal rule on both sides, starting at step 1 because each term averages a step with
    // the one before it. The interval length is left out of both sums, as it would cancel in the
    // comparison.
    for (std::size_t t = 1; t < steps; ++t) {
      for (std::size_t r = 0; r < chain; ++r)
        in += 0.5 * (lateral[r * steps + t] + lateral[r * steps + t - 1]);
      out += 0.5 * (routed[outlet * steps + t] + routed[outlet * steps + t - 1]);
    }
    // Checks the condition on which the volume balance rests: with all 20 reaches at their base
    // flow of 0.2 the outlet carries 4 m3/s. If this fails, the balance below says nothing about
    // lost water.
    EXPECT_NEAR(routed[outlet * steps + steps - 1], 0.2 * chain, 1e-6 * chain) << "not back to base flow";
    EXPECT_NEAR(out, in, 2e-3 * in);
  }
}

TEST(NetworkRouter, BitIdenticalForAnyThreadCount) {
  net::SyntheticOptions so;
  // Enough reaches to give several threads work at once. Inflows at a junction must be summed in a
  // fixed order whichever upstream reach finishes first, or the last bits would change with the
  // thread count.
  so.reaches = 801;
  so.seed = 7;
  const auto synthetic = net::make_synthetic_network(so);
  const std::size_t steps = 72;
  const auto lateral = net::make_storm_lateral(synthetic, steps, true);
  for (auto method : {net::Method::muskingum_cunge, net::Method::muskingum}) {
    const auto network = net::Network::build(synthetic.records, method);
    net::RouteOptions o;
    o.method = method;
    o.interval_minutes = 5;
    o.steps = steps;
    o.threads = 1;
    const auto one = route_all(network, lateral, o);
    for (int threads : {2, 5, 16}) {
      o.threads = threads;
      EXPECT_TRUE(same_bits(one, route_all(network, lateral, o))) << threads << " threads";
    }
  }
}

TEST(NetworkRouter, MuskingumChunksAreBitIdenticalToOneRun) {
  net::SyntheticOptions so;
  so.reaches = 501;
  const auto synthetic = net::make_synthetic_network(so);
  const std::size_t steps = 100;
  const auto lateral = net::make_storm_lateral(synthetic, steps, true);
  const auto network = net::Network::build(synthetic.records, net::Method::muskingum);
  net::RouteOptions o;
  o.method = net::Method::muskingum;
  o.interval_minutes = 5;
  o.steps = steps;
  const auto whole = route_all(network, lateral, o);
  // Against 100 steps these cover an even split (50 chunks of 2), a short last chunk (14 of 7,
  // then 2 steps) and a last chunk of a single step (after 3 of 33, and after one of 99). Bit
  // equality holds only if the state at the end of a chunk passes unrounded to the next.
  for (std::size_t chunk : {2, 7, 33, 99}) {
    o.chunk_steps = chunk;
    EXPECT_TRUE(same_bits(whole, route_all(network, lateral, o))) << "chunks of " << chunk;
  }
}

TEST(NetworkRouter, MuskingumCungeChunksAgreeWithinTheMethodsTolerance) {
  // Each chunk chooses its own routing steps from its own hydrograph, so chunked and whole runs differ; the
  // router iterates each cell to 1 %, and the chunked run must stay within that of the whole run in peak
  // and volume. Reaches whose flow stays near the router's small-flow threshold (0.01 m3/s, below which a
  // cell takes fixed coefficients) are held to that only at a hundred times the threshold.
  net::SyntheticOptions so;
  so.reaches = 301;
  so.seed = 3;
  const auto synthetic = net::make_synthetic_network(so);
  const std::size_t steps = 288;
  const auto lateral = net::make_storm_lateral(synthetic, steps, true);
  const auto network = net::Network::build(synthetic.records, net::Method::muskingum_cunge);
  // The method is not set, here or in the tests below, so these runs use the default of
  // `RouteOptions`, which has to agree with the method the network was built for.
  net::RouteOptions o;
  o.interval_minutes = 5;
  o.steps = steps;
  const auto whole = route_all(network, lateral, o);
  // 288 steps divide evenly into 6 chunks of 48 or 3 of 96, so no short chunk at the end affects
  // the comparison.
  for (std::size_t chunk : {48, 96}) {
    o.chunk_steps = chunk;
    const auto chunked = route_all(network, lateral, o);
    double worst_peak = 0, worst_volume = 0;
    std::size_t compared = 0;
    for (std::size_t r = 0; r < network.size(); ++r) {
      double pw = 0, pc = 0, vw = 0, vc = 0;
      for (std::size_t t = 0; t < steps; ++t) {
        pw = std::max(pw, whole[r * steps + t]);
        pc = std::max(pc, chunked[r * steps + t]);
        // Plain sums stand in for volumes: only their ratio is used, so the interval length
        // cancels.
        vw += whole[r * steps + t];
        vc += chunked[r * steps + t];
      }
      // 1.0 is the hundredfold threshold described above. Skipping smaller peaks also keeps the
      // divisions below away from zero.
      if (pw < 1.0) continue;
      ++compared;
      worst_peak = std::max(worst_peak, std::fabs(pc - pw) / pw);
      worst_volume = std::max(worst_volume, std::fabs(vc - vw) / vw);
    }
    // Without a minimum count the two worst errors would stay at 0, and the test would pass, even
    // if every reach had been skipped.
    EXPECT_GT(compared, 20u);
    EXPECT_LT(worst_peak, 0.01) << "chunks of " << chunk;
    EXPECT_LT(worst_volume, 0.01) << "chunks of " << chunk;
    // Guards the test itself: identical bits would suggest that `chunk_steps` had no effect and
    // that the tolerances above had compared a run with itself.
    EXPECT_FALSE(same_bits(whole, chunked)) << "expected the steps to differ between chunks";
  }
}

TEST(NetworkRouter, GivenBoundaryOutflowsReproduceTheWholeNetwork) {
  // A subnetwork with its upstream neighbours' outflows given is routed exactly as within the whole.
  const std::size_t steps = 60;
  const auto network = net::Network::build(small_tree(), net::Method::muskingum_cunge);
  const auto lateral = storm(network.size(), steps);
  net::RouteOptions o;
  o.interval_minutes = 10;
  o.steps = steps;
  const auto whole = route_all(network, lateral, o);
  // Part: A, B, C, H with E and D given (E's subtree routed elsewhere).
  std::vector<std::int64_t> keep;
  // E and D must be in the part although their flows are given, because B finds its inflow through
  // them. F and G are left out, their water being already contained in E's outflow.
  for (const char* id : {"A", "B", "C", "H", "E", "D"}) keep.push_back(network.find(id));
  const auto part = network.subset(keep, net::Method::muskingum_cunge);
  std::vector<double> part_lateral(part.size() * steps);
  // One entry per reach of the part, indexed as the part is. An entry left as an empty span means
  // that the reach is routed as usual.
  std::vector<std::span<const double>> given(part.size());
  for (std::size_t i = 0; i < part.size(); ++i) {
    // The part numbers its reaches by itself, so rows are matched by id: i is the index in the
    // part, r the one in the whole network.
    const auto r = static_cast<std::size_t>(network.find(part.reach(i).id));
    std::copy_n(lateral.begin() + r * steps, steps, part_lateral.begin() + i * steps);
    // The span only points into `whole`, and the options hold only a pointer to `given`, so both
    // must stay alive and unchanged until the routing has finished.
    if (part.reach(i).id == "E" || part.reach(i).id == "D") given[i] = {whole.data() + r * steps, steps};
  }
  o.given = &given;
  const auto routed = route_all(part, part_lateral, o);
  // E and D are compared too: their given outflows must come out unchanged, without their own
  // lateral inflow, which is present in `part_lateral`, being added a second time.
  for (std::size_t i = 0; i < part.size(); ++i) {
    const auto r = static_cast<std::size_t>(network.find(part.reach(i).id));
    EXPECT_EQ(std::memcmp(routed.data() + i * steps, whole.data() + r * steps, steps * sizeof(double)), 0)
        << part.reach(i).id;
  }
}

TEST(NetworkRouter, RouterErrorNamesTheReach) {
  auto records = small_tree();
  const auto network = net::Network::build(records, net::Method::muskingum_cunge);
  const std::size_t steps = 10;
  std::vector<double> lateral(network.size() * steps, 1.0);
  lateral[static_cast<std::size_t>(network.find("G")) * steps + 3] = quorvale::UNDEFINED;
  net::RouteOptions o;
  o.interval_minutes = 0;  // no interval: the router reports a reach of no routing periods
  o.steps = steps;
  try {
    route_all(network, lateral, o);
    ADD_FAILURE();
  } catch (const net::RoutingError& e) {
    EXPECT_NE(std::string(e.what()).find("Invalid Muskingum-Cunge reach"), std::string::npos) << e.what();
    // Only the presence of an id is required, not which one: the zero interval applies to the
    // whole network, so the test does not depend on the reach that fails first.
    EXPECT_FALSE(e.reach_id().empty());
  }
}

// ---- Files ----------------------------------------------------------------------------------------------

TEST(NetworkFiles, LateralFromNetcdfAndCsvMatchTheArrays) {
  const auto dir = scratch_dir();
  net::SyntheticOptions so;
  so.reaches = 41;
  const auto synthetic = net::make_synthetic_network(so);
  const std::size_t steps = 30;
  const auto lateral = net::make_storm_lateral(synthetic, steps, true);
  const std::int64_t start = net::parse_time("2024-03-01T06:00", "start");
  net::write_network_csv((dir / "n.csv").string(), synthetic);
  net::write_lateral_netcdf((dir / "l.nc").string(), synthetic, lateral, steps, start, 5);
  net::write_lateral_csv((dir / "l.csv").string(), synthetic, lateral, steps, start, 5);
  const auto network = net::read_network((dir / "n.csv").string(), "", {}, net::Method::muskingum_cunge);
  // The axis asked for starts 10 minutes into the file and ends early.
  net::TimeAxis axis{start + 600, 5, 20};
  for (const char* file : {"l.nc", "l.csv"}) {
    SCOPED_TRACE(file);
    auto source = net::open_lateral((dir / file).string(), network, axis, "", nullptr);
    // Announces the range of steps before any `read`; the reads below stay within it.
    source->prepare(0, axis.steps);
    std::vector<double> got(axis.steps);
    for (std::size_t r = 0; r < network.size(); ++r) {
      source->read(r, 0, got);
      // Exact equality also for the CSV file, so its numbers must be written with enough digits to
      // give back the same double.
      for (std::size_t t = 0; t < axis.steps; ++t)
        ASSERT_EQ(got[t], lateral[r * steps + t + 2]) << r << " " << t;
    }
  }
  // An axis running past the file's end is refused, naming the time.
  net::TimeAxis late{start + 600, 5, 40};
  for (const char* file : {"l.nc", "l.csv"}) {
    try {
      net::open_lateral((dir / file).string(), network, late, "", nullptr);
      ADD_FAILURE() << file;
    } catch (const net::InputError& e) {
      EXPECT_NE(all_problems(e).find("2024-03-01T08:30:00Z"), std::string::npos) << all_problems(e);
    }
  }
  std::filesystem::remove_all(dir);
}

// Lateral inflow and network checked against each other: ids of the file that are not in the network are
// named in a note; a file that matches no reach at all is an error, not a run with no inflow.
TEST(NetworkFiles, LateralIdsCheckedAgainstTheNetwork) {
  const auto dir = scratch_dir();
  net::SyntheticOptions so;
  so.reaches = 21;
  const auto synthetic = net::make_synthetic_network(so);
  const std::size_t steps = 12;
  const std::int64_t start = net::parse_time("2024-03-01T06:00", "start");
  net::write_network_csv((dir / "n.csv").string(), synthetic);
  const auto network = net::read_network((dir / "n.csv").string(), "", {}, net::Method::muskingum_cunge);
  const net::TimeAxis axis{start, 5, steps};

  // The same reaches and one more.
  auto wider = synthetic;
  // The extra reach is a copy of the last one under a new id. It is appended, so the rows of the
  // other reaches keep their positions, and the comparison below can use the network's index r in
  // `wide_lateral`.
  wider.records.push_back(wider.records.back());
  wider.records.back().id = "extra-1";
  // These vectors run parallel to `records`, one entry per reach, and have to grow along with it,
  // as do `base_lateral` and `strahler`.
  for (auto* v : {&wider.x0, &wider.y0, &wider.x1, &wider.y1}) v->push_back(v->back());
  wider.base_lateral.push_back(0.01);
  wider.strahler.push_back(1);
  const auto wide_lateral = net::make_storm_lateral(wider, steps, false);
  // Reaches of another network: every id changed.
  auto other = synthetic;
  for (auto& r : other.records) r.id = "other-" + r.id;
  const auto other_lateral = net::make_storm_lateral(other, steps, false);
  net::write_lateral_netcdf((dir / "wide.nc").string(), wider, wide_lateral, steps, start, 5);
  net::write_lateral_csv((dir / "wide.csv").string(), wider, wide_lateral, steps, start, 5);
  net::write_lateral_netcdf((dir / "other.nc").string(), other, other_lateral, steps, start, 5);
  net::write_lateral_csv((dir / "other.csv").string(), other, other_lateral, steps, start, 5);
  for (const char* ext : {".nc", ".csv"}) {
    SCOPED_TRACE(ext);
    std::vector<std::string> notes;
    auto source = net::open_lateral((dir / ("wide" + std::string(ext))).string(), network, axis, "", &notes);
    std::string all;
    for (const auto& n : notes) all += n + "\n";
    EXPECT_NE(all.find("not in the network"), std::string::npos) << all;
    EXPECT_NE(all.find("extra-1"), std::string::npos) << all;
    // The reaches of the network still get their own inflow.
    source->prepare(0, steps);
    std::vector<double> got(steps);
    for (std::size_t r = 0; r < network.size(); ++r) {
      source->read(r, 0, got);
      ASSERT_EQ(got[3], wide_lateral[r * steps + 3]);
    }
    try {
      net::open_lateral((dir / ("other" + std::string(ext))).string(), network, axis, "", &notes);
      ADD_FAILURE() << "a lateral file of another network was accepted";
    } catch (const net::InputError& e) {
      EXPECT_NE(all_problems(e).find("other-"), std::string::npos) << all_problems(e);
      EXPECT_NE(all_problems(e).find("network"), std::string::npos) << all_problems(e);
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(NetworkFiles, NetcdfResultsAndSummaryReadBack) {
  const auto dir = scratch_dir();
  net::SyntheticOptions so;
  so.reaches = 61;
  const auto synthetic = net::make_synthetic_network(so);
  net::write_network_gpkg((dir / "n.gpkg").string(), synthetic);
  net::NetworkSource source;
  // Passing `source` has it filled with where the network came from, including the geometry
  // column. `write_summary` needs it later to join the geometry to the results.
  const auto network =
      net::read_network((dir / "n.gpkg").string(), "", {}, net::Method::muskingum_cunge, &source);
  EXPECT_EQ(source.geometry_column, "geom");
  const std::size_t steps = 50;
  const auto lateral = net::make_storm_lateral(synthetic, steps, false);
  net::TimeAxis axis{net::parse_time("2024-01-01", "start"), 5, steps};
  net::RouteOptions o;
  o.interval_minutes = 5;
  o.steps = steps;
  // 50 steps make chunks of 20, 20 and 10. The expected flows are routed with the same option,
  // since Muskingum-Cunge results depend on the chunks and would otherwise not match bit for bit.
  o.chunk_steps = 20;
  const auto expected = route_all(network, lateral, o);
  const auto nc_path = (dir / "out.nc").string();
  {
    net::ArrayLateral source_lateral(lateral, steps);
    net::NetcdfSink sink(nc_path, network, axis, o.chunk_steps, o.method);
    net::route(network, source_lateral, sink, o);
    // The order matters here: after routing, the result must not yet be visible under its final
    // name, and it becomes so with `finish`. The summary is taken from the sink in between.
    EXPECT_FALSE(std::filesystem::exists(nc_path)) << "visible before it is complete";
    net::write_summary((dir / "s.gpkg").string(), "network_summary", network, sink.summary(), axis, source);
    sink.finish();
  }
  int id, var;
  ASSERT_EQ(nc_open(nc_path.c_str(), NC_NOWRITE, &id), NC_NOERR);
  ASSERT_EQ(nc_inq_varid(id, "flow", &var), NC_NOERR);
  std::vector<double> flow(network.size() * steps);
  ASSERT_EQ(nc_get_var_double(id, var, flow.data()), NC_NOERR);
  EXPECT_TRUE(same_bits(flow, expected));
  // Filled with zeros because `nc_get_att_text` copies the characters of the attribute without
  // adding a terminator, which the string comparison needs.
  char units[32] = {};
  nc_get_att_text(id, var, "units", units);
  EXPECT_STREQ(units, "m3 s-1");
  int shuffle, deflate, level;
  nc_inq_var_deflate(id, var, &shuffle, &deflate, &level);
  EXPECT_EQ(deflate, 1);
  nc_close(id);

  sqlite3* db;
  ASSERT_EQ(sqlite3_open_v2((dir / "s.gpkg").string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* st;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT reach_id, peak_flow, peak_time, volume, geom IS NOT NULL FROM "
                               "network_summary ORDER BY fid",
                               -1, &st, nullptr),
            SQLITE_OK);
  std::size_t rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    // Rows are matched to reaches by id, so the check does not assume that the order of `fid` is
    // the order of the network.
    const auto r =
        static_cast<std::size_t>(network.find(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
    // A start of -1 lets the first step replace it even at zero flow. The strict comparison below
    // keeps the earliest step when a peak occurs twice, and the stored peak time must follow the
    // same rule.
    double peak = -1, sum = 0;
    std::size_t at = 0;
    for (std::size_t t = 0; t < steps; ++t) {
      const double q = expected[r * steps + t];
      if (q > peak) peak = q, at = t;
      sum += q;
    }
    // Turns the plain sum into the trapezoidal one by taking off half of both end values. Flows of
    // 2, 4 and 6 sum to 12, less 4 is 8, the same as 3 + 5. Multiplying by the 300 seconds of a
    // step gives the volume.
    sum -= 0.5 * (expected[r * steps] + expected[r * steps + steps - 1]);
    EXPECT_EQ(sqlite3_column_double(st, 1), peak);
    // The first 19 characters are the date and time to the second; the summary table stores them
    // with milliseconds and a Z.
    const std::string when = net::format_time(axis.start + static_cast<std::int64_t>(at) * 300);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 2))),
              when.substr(0, 19) + ".000Z");
    EXPECT_NEAR(sqlite3_column_double(st, 3), sum * 300.0, 1e-9 * sum * 300.0);
    EXPECT_EQ(sqlite3_column_int(st, 4), 1) << "geometry joined";
    ++rows;
  }
  // The statement is released before `st` is reused; `sqlite3_close` would also refuse to close
  // while a statement was still open.
  sqlite3_finalize(st);
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
  sqlite3_finalize(st);
  sqlite3_close(db);
  // The loop above also passes on an empty table, so the number of rows is checked separately.
  EXPECT_EQ(rows, network.size());
  std::filesystem::remove_all(dir);
}

TEST(NetworkTimes, CfReferenceTimesAsUdunitsWritesThem) {
  struct Case {
    const char* units_time;
    const char* expected;
  };
  // Single digits are padded, a trailing UTC and outer blanks are dropped, and missing seconds
  // stay missing. The form with T and Z is expected back unchanged.
  const Case cases[] = {{"1970-1-1", "1970-01-01"},
                        {"1970-01-01 00:00:00", "1970-01-01 00:00:00"},
                        {"2024-3-5 6:0:0 UTC", "2024-03-05 06:00:00"},
                        {"2024-03-05T06:30Z", "2024-03-05T06:30Z"},
                        {" 2024-3-5 6:7 ", "2024-03-05 06:07"}};
  for (const Case& c : cases) EXPECT_EQ(net::cf_reference_time(c.units_time), c.expected) << c.units_time;
  // 2024-03-05 06:00 is 19787 days and 6 hours after 1970-01-01 (54 years with 13 leap days, then 64 days).
  EXPECT_EQ(net::parse_time(net::cf_reference_time("2024-3-5 6:0:0 UTC"), "units"),
            (54LL * 365 + 13 + 64) * 86400 + 6 * 3600);
  // Padding alone must not make a date valid: 2024 is a leap year, but its February ends on the
  // 29th.
  EXPECT_THROW(net::parse_time(net::cf_reference_time("2024-2-30"), "units"), net::InputError);
}
