// What the network layer adds around the router: its reading of tables and lateral-inflow files (a
// byte-order mark, missing columns, reach ids without cf_role, units), the checks of the table (a cycle
// through the first reach), the progress and warning report of a run, the summary layer's downstream ids,
// and the synthetic network's geometry (its branching and the GeoPackage extent).
#include <gtest/gtest.h>
#include <netcdf.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "network.hpp"
#include "network_io.hpp"
#include "synthetic.hpp"

namespace net = quorvale::model::network;
namespace fs = std::filesystem;

namespace {

// The process id in the path keeps test processes running at the same time out of each other's
// files. An existing directory is accepted and not emptied, so a file from an earlier run in the
// same process can still be there. Tests that create a database therefore remove its file first.
fs::path folder(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("qvm-network-values-" + std::to_string(getpid())) / name;
  fs::create_directories(dir);
  return dir;
}

// Joins the problems with a line end after each, so that a test can search the whole report
// without depending on which entry holds the text or how many entries there are.
std::string problems_of(const net::InputError& e) {
  std::string s;
  for (const auto& p : e.problems()) s += p + "\n";
  return s;
}

// Sets parameters for both Muskingum (k_hours, x, sub_reaches) and Muskingum-Cunge (slope,
// roughness, section), so one helper serves either method. An empty `down` makes the reach an
// outlet. Only K can be varied, because the run test needs one reach with a different value.
net::ReachRecord reach(std::string id, std::string down, double k_hours = 1.0) {
  net::ReachRecord r;
  r.id = std::move(id);
  r.downstream = std::move(down);
  r.length = 1000.0;
  r.slope = 0.001;
  r.mannings_n = 0.04;
  r.bottom_width = 5.0;
  r.side_slope = 2.0;
  r.k_hours = k_hours;
  r.x = 0.2;
  r.sub_reaches = 1;
  return r;
}

// ---- Reach tables ---------------------------------------------------------------------------------------

TEST(NetworkTables, ByteOrderMarkIsNotPartOfTheFirstColumnName) {
  const fs::path p = folder("bom") / "reaches.csv";
  // The three bytes are the UTF-8 byte-order mark. A hex escape runs on as long as hex digits
  // follow, and it ends here only because "i" is not one; a first column starting with a to f
  // would be swallowed by it. The temporary stream is closed at the end of the statement, so the
  // file is complete before it is read.
  std::ofstream(p, std::ios::binary) << "\xEF\xBB\xBFid,downstream,length,k_hours,x\n"
                                        "a,b,1000,1.0,0.2\nb,,1000,1.0,0.2\n";
  const net::Network n = net::read_network(p.string(), "", net::Columns{}, net::Method::muskingum);
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n.reach(0).id, "a");
  // Row 0 drains into "b", which is row 1. The link can only be resolved if the id column was
  // recognised behind the mark.
  EXPECT_EQ(n.downstream(0), 1);
}

// The names between "missing columns " and " (" of a message.
std::set<std::string> missing_named(const std::string& message) {
  // Both searches yield npos when the text is absent, and the set then comes back empty, which
  // matches no expected set, so a differently worded message fails the test instead of passing
  // unnoticed.
  const auto from = message.find("missing columns ");
  const auto to = message.find(" (", from);
  std::set<std::string> names;
  if (from == std::string::npos || to == std::string::npos) return names;
  // 16 is the length of "missing columns " with its trailing space. From "missing columns length,
  // k_hours, x (" the list is "length, k_hours, x".
  std::stringstream list(message.substr(from + 16, to - from - 16));
  for (std::string name; std::getline(list, name, ',');) {
    // Splitting at commas leaves a space in front of the second and later names; it has to go, or
    // " x" would not equal "x".
    name.erase(0, name.find_first_not_of(' '));
    names.insert(name);
  }
  return names;
}

// Both files hold only id, downstream and slope, and both methods are tried on each. The sets are
// compared for equality, so a column wrongly reported, such as the slope that is present, fails
// the test just as an omitted one does.
TEST(NetworkTables, MissingColumnsAreAllNamed) {
  const fs::path dir = folder("missing");
  const std::string csv = (dir / "reaches.csv").string();
  std::ofstream(csv) << "id,downstream,slope\na,,0.001\n";
  const std::string gpkg = (dir / "reaches.gpkg").string();
  // sqlite3_open opens an existing file as it is, and the CREATE TABLE statements would then fail
  // on tables that are already there.
  fs::remove(gpkg);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(gpkg.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE gpkg_contents (table_name TEXT PRIMARY KEY, data_type TEXT);"
                         "INSERT INTO gpkg_contents VALUES ('reaches', 'attributes');"
                         "CREATE TABLE reaches (id TEXT, downstream TEXT, slope REAL);"
                         "INSERT INTO reaches VALUES ('a', NULL, 0.001);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  struct Case {
    net::Method method;
    std::set<std::string> missing;
  };
  for (const Case& c :
       {Case{net::Method::muskingum_cunge, {"length", "mannings_n", "bottom_width", "side_slope"}},
        Case{net::Method::muskingum, {"length", "k_hours", "x"}}}) {
    for (const std::string& path : {csv, gpkg}) {
      try {
        net::read_network(path, "", net::Columns{}, c.method);
        // Records a failure without leaving the test, so the remaining combinations of file and
        // method still run.
        ADD_FAILURE() << path << " was read";
      } catch (const net::InputError& e) {
        EXPECT_EQ(missing_named(problems_of(e)), c.missing) << problems_of(e);
      }
    }
  }
}

// The cycle is tried with its reaches at rows 0 and 1, then at rows 1 and 2 behind the outlet, so
// that detection may not depend on where the table starts. The report may begin at either reach of
// the cycle, hence the two accepted texts.
TEST(NetworkTables, CycleThroughTheFirstReachIsReported) {
  // a -> b -> a, with a the first row of the table; c is a proper outlet.
  for (const auto& rows : {std::vector<net::ReachRecord>{reach("a", "b"), reach("b", "a"), reach("c", "")},
                           std::vector<net::ReachRecord>{reach("c", ""), reach("a", "b"), reach("b", "a")}}) {
    try {
      net::Network::build(rows, net::Method::muskingum);
      ADD_FAILURE() << "a cycle was accepted";
    } catch (const net::InputError& e) {
      const std::string text = problems_of(e);
      EXPECT_TRUE(text.find("a -> b -> a") != std::string::npos ||
                  text.find("b -> a -> b") != std::string::npos)
          << text;
    }
  }
}

// ---- Lateral inflow from netCDF -------------------------------------------------------------------------

// A (time, reach) lateral-inflow file with reach ids in an integer variable named `id_name` (no cf_role).
void write_lateral(const std::string& path, const char* id_name, const char* flow_units,
                   const char* time_units) {
  int nc = -1, time_dim = -1, reach_dim = -1, time_var = -1, id_var = -1, q_var = -1;
  // A failed ASSERT returns from this helper only, not from the test that called it, and it
  // compiles only because the helper returns void. NC_CLOBBER lets a test write the same path
  // again.
  ASSERT_EQ(nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, &nc), NC_NOERR);
  nc_def_dim(nc, "time", 3, &time_dim);
  nc_def_dim(nc, "reach", 2, &reach_dim);
  nc_def_var(nc, "time", NC_DOUBLE, 1, &time_dim, &time_var);
  nc_put_att_text(nc, time_var, "units", std::strlen(time_units), time_units);
  nc_def_var(nc, id_name, NC_INT64, 1, &reach_dim, &id_var);
  const int dims[2] = {time_dim, reach_dim};
  nc_def_var(nc, "q", NC_DOUBLE, 2, dims, &q_var);
  nc_put_att_text(nc, q_var, "units", std::strlen(flow_units), flow_units);
  nc_enddef(nc);
  const double times[3] = {0.0, 1.0, 2.0};
  const long long ids[2] = {20, 10};  // the file's order differs from the table's
  // Time varies slowest: the rows are {1, 5}, {2, 6}, {3, 7}. Reach 20, the first id, therefore
  // has 1, 2, 3 and reach 10 has 5, 6, 7.
  const double q[6] = {1.0, 5.0, 2.0, 6.0, 3.0, 7.0};
  nc_put_var_double(nc, time_var, times);
  nc_put_var_longlong(nc, id_var, ids);
  nc_put_var_double(nc, q_var, q);
  nc_close(nc);
}

// Outcome of opening a file. The two members do not exclude each other: if prepare throws after
// the source was made, both are set. A test that expects no source thus requires the refusal to
// come from open_lateral itself.
struct Opened {
  std::unique_ptr<net::LateralSource> source;
  std::string error;
};

Opened open(const std::string& path, const net::Network& network) {
  net::TimeAxis axis;
  // Three hourly steps from this start are exactly the times 0, 1, 2 that write_lateral stores
  // when its units are hours since the same moment.
  axis.start = net::parse_time("2024-01-01T00:00:00", "start");
  axis.interval_minutes = 60;
  axis.steps = 3;
  Opened o;
  try {
    o.source = net::open_lateral(path, network, axis, "", nullptr);
    // The whole period is prepared here, before the tests call read.
    if (o.source) o.source->prepare(0, axis.steps);
  } catch (const net::InputError& e) {
    o.error = problems_of(e);
  }
  return o;
}

// Table row 0 is reach 10 and row 1 is reach 20, the reverse of the file. Matching columns by
// position instead of by id would swap the two series and fail both comparisons.
TEST(NetworkLateral, ReachIdsFromAVariableNamedReachOrReachId) {
  const net::Network network =
      net::Network::build({reach("10", "20"), reach("20", "")}, net::Method::muskingum);
  const fs::path dir = folder("lateral-ids");
  for (const char* name : {"reach", "reach_id"}) {
    const std::string path = (dir / (std::string(name) + ".nc")).string();
    write_lateral(path, name, "m3 s-1", "hours since 2024-01-01 00:00:00");
    const Opened o = open(path, network);
    ASSERT_TRUE(o.source) << o.error;
    std::vector<double> a(3), b(3);
    o.source->read(0, 0, a);
    o.source->read(1, 0, b);
    EXPECT_EQ(a, (std::vector<double>{5.0, 6.0, 7.0})) << "reach 10 is the file's second column";
    EXPECT_EQ(b, (std::vector<double>{1.0, 2.0, 3.0}));
  }
  // Litres per second are thousandths of m3/s.
  const std::string litres = (dir / "litres.nc").string();
  write_lateral(litres, "reach", "L s-1", "hours since 2024-01-01 00:00:00");
  const Opened l = open(litres, network);
  ASSERT_TRUE(l.source) << l.error;
  std::vector<double> a(3);
  l.source->read(0, 0, a);
  // The last value of reach 10 is 7 L/s, so 7 / 1000 = 0.007 m3/s. The comparison allows for
  // rounding in the conversion.
  EXPECT_DOUBLE_EQ(a[2], 0.007);
}

TEST(NetworkLateral, UnitsThatCannotBeReadAreNamed) {
  const net::Network network =
      net::Network::build({reach("10", "20"), reach("20", "")}, net::Method::muskingum);
  const fs::path dir = folder("lateral-units");
  const std::string flow = (dir / "flow.nc").string();
  write_lateral(flow, "reach", "furlongs per fortnight", "hours since 2024-01-01 00:00:00");
  const Opened f = open(flow, network);
  EXPECT_FALSE(f.source);
  EXPECT_NE(f.error.find("variable q has units 'furlongs per fortnight'"), std::string::npos) << f.error;
  EXPECT_NE(f.error.find("give a flow in m3 s-1, L s-1 or ft3 s-1"), std::string::npos) << f.error;
  // The same file name each time: a refused file is closed again, so that it can be written over.
  for (const char* units : {"hours", "hours after 2024-01-01", "fortnights since 2024-01-01"}) {
    const std::string path = (dir / "time.nc").string();
    write_lateral(path, "reach", "m3 s-1", units);
    const Opened t = open(path, network);
    EXPECT_FALSE(t.source) << units;
    EXPECT_NE(
        t.error.find(std::string("time units '") + units + "' are not '<seconds|minutes|hours|days> since"),
        std::string::npos)
        << t.error;
  }
}

// ---- A run's progress and warnings ----------------------------------------------------------------------

TEST(NetworkRun, ProgressCountsTheReachCallsDoneAndWarningsTheFirstMet) {
  // A chain of ten reaches routed on one thread in one chunk: after each of the first nine reach calls the
  // share done is k / 10, and after the chunk 1. Reach r7 has a K shorter than half the interval, which
  // the Muskingum routine warns about; it is the only one.
  std::vector<net::ReachRecord> rows;
  // The usual Muskingum condition is 2 K x <= interval <= 2 K (1 - x). With x = 0.2 and a one-hour
  // interval, K = 1 h gives 0.4 <= 1 <= 1.6 and holds, while K = 0.1 h on r7 gives an upper bound
  // of 0.16 h and does not.
  for (int i = 0; i < 10; ++i)
    rows.push_back(
        reach("r" + std::to_string(i), i == 9 ? "" : "r" + std::to_string(i + 1), i == 7 ? 0.1 : 1.0));
  const net::Network network = net::Network::build(rows, net::Method::muskingum);
  net::RouteOptions o;
  o.method = net::Method::muskingum;
  o.interval_minutes = 60;
  o.steps = 24;
  o.threads = 1;
  std::vector<double> seen;
  // The callback appends without a lock and the test compares the order of the values; both rely
  // on the single thread set above.
  o.progress = [&](double share) { seen.push_back(share); };
  std::vector<double> lateral(network.size() * o.steps, 1.0), out(network.size() * o.steps);
  net::ArrayLateral source(lateral, o.steps);
  net::ArraySink sink(out, o.steps);
  const net::RouteReport report = net::route(network, source, sink, o);
  std::vector<double> expected;
  for (int k = 1; k <= 9; ++k) expected.push_back(k / 10.0);
  expected.push_back(1.0);
  // The count must be ten: a separate report for the tenth reach besides the one for the chunk
  // would give 1 twice. Stopping here on a mismatch also keeps the loop below within `seen`.
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(seen[i], expected[i]) << i;
  EXPECT_EQ(report.warned_reaches, 1u);
  EXPECT_EQ(report.warned_ids, (std::vector<std::string>{"r7"}));
  EXPECT_EQ(report.first_warning, "Muskingum routing is unstable with the given parameters.");
}

// ---- The summary layer ----------------------------------------------------------------------------------

TEST(NetworkSummary, ReachesDrainingIntoTheFirstReachNameIt) {
  // The outlet is the table's first reach (index 0): the reaches above it name it as their downstream.
  const net::Network network =
      net::Network::build({reach("out", ""), reach("b", "out"), reach("c", "b")}, net::Method::muskingum);
  net::TimeAxis axis;
  axis.start = net::parse_time("2024-01-01T00:00:00", "start");
  axis.interval_minutes = 60;
  axis.steps = 3;
  std::vector<net::ReachSummary> summary(3);
  for (auto& s : summary) net::add_to_summary(s, 0, std::vector<double>{1.0, 3.0, 2.0});
  const std::string path = (folder("summary") / "summary.gpkg").string();
  fs::remove(path);
  net::write_summary(path, "summary", network, summary, axis, net::NetworkSource{});
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(
      sqlite3_prepare_v2(db, "SELECT reach_id, downstream_id, peak_flow, peak_time, volume FROM summary", -1,
                         &st, nullptr),
      SQLITE_OK);
  std::map<std::string, std::string> down;
  // Counted apart from the map, which would hide a reach written twice under the same id.
  int rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    ++rows;
    const std::string id = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    // SQLite returns a null pointer as the text of a NULL column, and a std::string must not be
    // built from one, so the type is checked first.
    down[id] = sqlite3_column_type(st, 1) == SQLITE_NULL
                   ? "(none)"
                   : reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    EXPECT_EQ(sqlite3_column_double(st, 2), 3.0);
    // The peak of 1, 3, 2 is the second ordinate, one interval of 60 minutes after the start.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)), "2024-01-01T01:00:00.000Z");
    // The two intervals give (1 + 3) / 2 + (3 + 2) / 2 = 4.5 m3/s hours, or 16200 m3. The end
    // ordinates count half, the middle one fully.
    EXPECT_DOUBLE_EQ(sqlite3_column_double(st, 4), (0.5 + 3.0 + 1.0) * 3600.0) << "trapezoid of 1, 3, 2";
  }
  // The statement has to be finalized first: sqlite3_close refuses to close a connection that
  // still has one open.
  sqlite3_finalize(st);
  sqlite3_close(db);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(down["out"], "(none)");
  EXPECT_EQ(down["b"], "out");
  EXPECT_EQ(down["c"], "b");
}

// ---- Synthetic networks ---------------------------------------------------------------------------------

TEST(NetworkSynthetic, TwoReachesJoiningComeFromEitherSide) {
  // Where two reaches join, one comes in from the left of the reach they form and one from the right: the
  // cross products of the downstream reach's direction with theirs have opposite signs.
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    net::SyntheticOptions o;
    o.reaches = 63;
    o.seed = seed;
    const net::SyntheticNetwork s = net::make_synthetic_network(o);
    // The records are in shuffled order, so a downstream id says nothing about its row and has to
    // be looked up.
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < s.records.size(); ++i) index[s.records[i].id] = i;
    std::map<std::size_t, std::vector<std::size_t>> upstream;
    for (std::size_t i = 0; i < s.records.size(); ++i) {
      const auto it = index.find(s.records[i].downstream);
      // The outlet's downstream id is empty and not in the index, so the outlet is left out here
      // and belongs to no junction.
      if (it != index.end()) upstream[it->second].push_back(i);
    }
    std::size_t junctions = 0;
    for (const auto& [d, ups] : upstream) {
      // Stops the test on any other count, since the loop below reads exactly two entries.
      ASSERT_EQ(ups.size(), 2u) << "a full binary tree";
      // Points upstream, from the downstream end to the upstream end, as do the directions of the
      // two joining reaches below. Coordinates are degrees, with longitude stretched by a constant
      // factor against metres; that scales every cross product by the same positive number and
      // leaves its sign alone.
      const double dx = s.x0[d] - s.x1[d], dy = s.y0[d] - s.y1[d];
      double side[2];
      for (int k = 0; k < 2; ++k) {
        const std::size_t u = ups[static_cast<std::size_t>(k)];
        EXPECT_DOUBLE_EQ(s.x1[u], s.x0[d]) << "joins at the upstream end";
        EXPECT_DOUBLE_EQ(s.y1[u], s.y0[d]);
        side[k] = dx * (s.y0[u] - s.y1[u]) - dy * (s.x0[u] - s.x1[u]);
      }
      // For example, an outlet pointing due west (angle pi) with two equal subtrees gets them at
      // 0.775 pi and 1.225 pi, one north and one south of its line, so the products differ in
      // sign. A reach that runs straight on gives 0 and fails too.
      EXPECT_LT(side[0] * side[1], 0.0) << s.records[d].id;
      ++junctions;
    }
    // A full binary tree of 63 reaches has 32 headwaters and 31 junctions. The number is odd, so
    // the generator uses it unchanged.
    EXPECT_EQ(junctions, 31u);
  }
}

TEST(NetworkSynthetic, GeoPackageExtentHoldsEveryReach) {
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    net::SyntheticOptions o;
    o.reaches = 7;
    o.seed = seed;
    const net::SyntheticNetwork s = net::make_synthetic_network(o);
    double min_x = s.x0[0], max_x = s.x0[0], min_y = s.y0[0], max_y = s.y0[0];
    for (std::size_t i = 0; i < s.records.size(); ++i) {
      // Both ends are needed. Every reach runs westward going upstream, so the easternmost point
      // is the outlet's downstream end, which is no reach's upstream end; an extent taken from x0
      // alone would miss it.
      min_x = std::min({min_x, s.x0[i], s.x1[i]});
      max_x = std::max({max_x, s.x0[i], s.x1[i]});
      min_y = std::min({min_y, s.y0[i], s.y1[i]});
      max_y = std::max({max_y, s.y0[i], s.y1[i]});
    }
    const std::string path = (folder("extent") / ("n" + std::to_string(seed) + ".gpkg")).string();
    fs::remove(path);
    net::write_network_gpkg(path, s);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(db, "SELECT min_x, min_y, max_x, max_y FROM gpkg_contents", -1, &st, nullptr),
        SQLITE_OK);
    // The file has one layer, so the first row of gpkg_contents is the one whose extent is
    // checked.
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_DOUBLE_EQ(sqlite3_column_double(st, 0), min_x) << seed;
    EXPECT_DOUBLE_EQ(sqlite3_column_double(st, 1), min_y) << seed;
    EXPECT_DOUBLE_EQ(sqlite3_column_double(st, 2), max_x) << seed;
    EXPECT_DOUBLE_EQ(sqlite3_column_double(st, 3), max_y) << seed;
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
}

}  // namespace
