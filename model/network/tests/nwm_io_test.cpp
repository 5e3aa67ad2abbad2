// The National Water Model's files: route links, channel output, restart, lakes and USGS slices, on small
// files each test writes itself, with expected values from the files' definitions and hand computation.
#include "nwm_io.hpp"

#include <gtest/gtest.h>
#include <netcdf.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <stdexcept>
#include <string>

#include "network.hpp"

namespace net = quorvale::model::network;

namespace {

// A folder of this test process's own, made new (a folder named by the process id alone could hold the
// files of an earlier process that had the same id) and removed when the process ends.
std::filesystem::path dir() {
  // The static below builds this on the first call of dir(), so later calls share one folder and
  // the destructor runs at normal process exit.
  struct Folder {
    std::filesystem::path path;
    Folder() {
      // mkdtemp writes the made-up name over the six X's in place, so it needs a writable string
      // of its own; path takes the name after the call has succeeded.
      std::string name = (std::filesystem::temp_directory_path() / "qvm_nwm_test_XXXXXX").string();
      if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make a test folder");
      path = name;
    }
    ~Folder() {
      // The error_code form keeps remove_all from throwing on a file system error, since an
      // exception leaving a destructor would end the process.
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Folder folder;
  return folder.path;
}

// Joins the problems one to a line, so that a test can look for a piece of text without knowing
// which problem holds it or how many there are.
std::string problems_of(const net::InputError& e) {
  std::string s;
  for (const auto& p : e.problems()) s += p + "\n";
  return s;
}

// A netCDF-4 file of one dimension `dim` and the variables given (int or double), plus extras.
struct NcWriter {
  // Both ids come from the netCDF calls in the constructor; the variables written below take dim
  // as their first dimension, so their vectors must hold at least n values. The library reads n of
  // them from the bare pointer without knowing the vector's size.
  int id = -1, dim = -1;
  explicit NcWriter(const std::string& path, const char* dim_name, std::size_t n) {
    EXPECT_EQ(nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &id), NC_NOERR);
    nc_def_dim(id, dim_name, n, &dim);
  }
  // The library converts from long long to the declared type. A netCDF-4 file may be given new
  // definitions after data has been written, which is why each call can define and fill its
  // variable at once. The id returned is for adding attributes.
  int ints(const char* name, const std::vector<long long>& v, nc_type type = NC_INT) {
    int var;
    nc_def_var(id, name, type, 1, &dim, &var);
    nc_put_var_longlong(id, var, v.data());
    return var;
  }
  // With the default type the values are narrowed to float in the file: 2000 survives exactly, 0.1
  // comes back as about 0.1000000015. Expected values must allow for that, or the caller must ask
  // for NC_DOUBLE.
  int doubles(const char* name, const std::vector<double>& v, nc_type type = NC_FLOAT) {
    int var;
    nc_def_var(id, name, type, 1, &dim, &var);
    nc_put_var_double(id, var, v.data());
    return var;
  }
  // Writes a fixed-width character table, one row for each text. The width dimension is named
  // after the variable, so two text variables in one file do not clash.
  void texts(const char* name, const std::vector<std::string>& v, std::size_t width) {
    int wdim, var;
    nc_def_dim(id, (std::string(name) + "_len").c_str(), width, &wdim);
    int dims[2] = {dim, wdim};
    nc_def_var(id, name, NC_CHAR, 2, dims, &var);
    std::string all;
    for (auto s : v) {
      // Shorter texts are padded with blanks and longer ones cut, so row k starts at character k *
      // width of the joined text, as the two-dimensional variable needs. The loop copies each text
      // because this changes it.
      s.resize(width, ' ');
      all += s;
    }
    nc_put_var_text(id, var, all.data());
  }
  // Writes the characters without a closing null. A var of NC_GLOBAL puts the attribute on the
  // file instead of on a variable.
  void attribute(int var, const char* name, const std::string& text) {
    nc_put_att_text(id, var, name, text.size(), text.data());
  }
  // Closing completes the file, so a writer must go out of scope before the file is read. The
  // helpers below get this by returning the path from the scope that holds the writer.
  ~NcWriter() { nc_close(id); }
};

// Links 11 -> 12 -> 13 (outlet) and 14 -> 13.
struct LinkTable {
  // The vectors run in parallel: entry k of each describes link k, and all must be as long as
  // link, whose size sets the file's dimension. A test changes entries before calling write.
  std::vector<long long> link{11, 12, 13, 14}, to{12, 13, 0, 13};
  std::vector<double> length{1000, 2000, 3000, 1500};
  std::vector<double> musk{3600, 1800, 7200, 3600}, musx{0.2, 0.1, 0.3, 0.25};
  std::vector<double> qi{1, 2, 5, 1.5};
  std::vector<std::string> gages{"", "  08158000", "", ""};
  std::vector<long long> waterbody{-9999, -9999, -9999, -9999};
  // Names of variables that write leaves out. It works for those that write asks has() about; Qi,
  // lat, lon, gages and NHDWaterbodyComID are written regardless.
  std::vector<const char*> skip;
  // Writes the table as it stands now and returns the path. A name used before is overwritten, so
  // a test can change a field and write again.
  std::string write(const std::string& name) const {
    const auto path = (dir() / name).string();
    NcWriter w(path, "feature_id", link.size());
    auto has = [&](const char* v) {
      for (auto s : skip)
        if (std::string(s) == v) return false;
      return true;
    };
    if (has("link")) w.ints("link", link);
    if (has("to")) w.ints("to", to);
    if (has("Length")) w.doubles("Length", length);
    const std::size_t n = link.size();
    if (has("n")) w.doubles("n", std::vector<double>(n, 0.05));
    if (has("So")) w.doubles("So", std::vector<double>(n, 0.001));
    if (has("ChSlp")) w.doubles("ChSlp", std::vector<double>(n, 1.5));
    if (has("BtmWdth")) w.doubles("BtmWdth", std::vector<double>(n, 10.0));
    if (has("MusK")) w.doubles("MusK", musk);
    if (has("MusX")) w.doubles("MusX", musx);
    w.doubles("Qi", qi);
    w.doubles("lat", std::vector<double>(n, 30.0));
    w.doubles("lon", std::vector<double>(n, -97.0));
    // At width 15 the text "  08158000" has two blanks before it and five after, so the reader has
    // to trim both ends.
    w.texts("gages", gages, 15);
    w.ints("NHDWaterbodyComID", waterbody);
    return path;
  }
};

TEST(NwmRouteLink, ReadsTheVariablesIntoTheReachTable) {
  LinkTable t;
  const auto path = t.write("rl.nc");
  EXPECT_TRUE(net::is_route_link(path));
  net::RouteLinkInfo info;
  // The info is filled in the same link order as the network, so one index serves for both.
  const auto network = net::read_route_link(path, net::Method::muskingum, &info);
  ASSERT_EQ(network.size(), 4u);
  EXPECT_EQ(network.reach(0).id, "11");
  EXPECT_EQ(network.reach(0).downstream, "12");
  EXPECT_EQ(network.reach(2).downstream, "");  // to = 0: outlet
  EXPECT_EQ(network.downstream(2), -1);
  EXPECT_DOUBLE_EQ(network.reach(1).length, 2000.0);
  EXPECT_DOUBLE_EQ(network.reach(1).k_hours, 0.5);  // MusK 1800 s
  // 0.1 has no exact float, hence a tolerance here, while the lengths above and the 1800 s are
  // exact in float and can be compared as doubles.
  EXPECT_NEAR(network.reach(1).x, 0.1, 1e-7);
  EXPECT_DOUBLE_EQ(network.reach(0).slope, static_cast<double>(0.001f));
  // Index 2 is link 13, which receives links 12 and 14.
  EXPECT_EQ(network.upstream(2).size(), 2u);
  EXPECT_EQ(info.gages[1], "08158000");  // blanks trimmed
  EXPECT_EQ(info.gages[0], "");
  EXPECT_DOUBLE_EQ(info.qi[2], 5.0);
}

TEST(NwmRouteLink, EveryProblemIsNamedWithItsLinkAndNothingIsReturned) {
  // Each case takes a fresh, valid table, applies spoil to it, and expects all the substrings in
  // the one refusal, so a case shows the effect of its own change alone.
  struct Case {
    const char* what;
    std::function<void(LinkTable&)> spoil;
    std::vector<std::string> expected;  // substrings of the message
  };
  const std::vector<Case> cases{
      {"a to naming no link", [](LinkTable& t) { t.to[0] = 99; }, {"11 -> 99", "(variable to)"}},
      {"a cycle", [](LinkTable& t) { t.to[2] = 11; }, {"cycles", "11"}},
      {"a negative length", [](LinkTable& t) { t.length[3] = -5; }, {"Length", "14 (-5"}},
      {"a NaN length", [](LinkTable& t) { t.length[1] = NAN; }, {"Length", "12 (NaN)"}},
      {"MusX outside 0..0.5", [](LinkTable& t) { t.musx[0] = 0.7; }, {"MusX", "11"}},
      {"a missing variable",
       [](LinkTable& t) {
         t.skip = {"MusK", "Length"};
       },
       {"missing", "Length", "MusK"}},
      {"two faults at once",
       [](LinkTable& t) {
         // Two unrelated faults on different links: both must appear in one message, so the reader
         // has to go on collecting after the first.
         t.to[1] = 77;
         t.length[0] = 0;
       },
       {"12 -> 77", "11 (0"}},
  };
  for (const auto& c : cases) {
    LinkTable t;
    c.spoil(t);
    const auto path = t.write("bad.nc");
    try {
      net::read_route_link(path, net::Method::muskingum);
      // Reached when the reader returns normally. ADD_FAILURE records the failure without leaving
      // the test, so the remaining cases still run.
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const net::InputError& e) {
      const auto m = problems_of(e);
      for (const auto& s : c.expected) EXPECT_NE(m.find(s), std::string::npos) << c.what << ": " << m;
    }
  }
}

// A channel output file at `minutes` since 1970 holding q_lateral for the feature ids given.
std::string write_chrtout(const std::string& name, long long minutes, const std::vector<long long>& ids,
                          const std::vector<double>& q) {
  const auto path = (dir() / name).string();
  NcWriter w(path, "feature_id", ids.size());
  w.ints("feature_id", ids, NC_INT64);
  // Packed as the model packs it: integers of 0.1 m3/s.
  std::vector<long long> packed;
  // Rounding, not truncation, gives the packed integer, so a product that falls just under a whole
  // number is not lost: 3.0 becomes 30. NaN becomes -99990, the value declared below as
  // missing_value.
  for (double v : q) packed.push_back(std::isnan(v) ? -99990 : std::llround(v * 10));
  const int var = w.ints("q_lateral", packed);
  // The scale is stored as a float, so a packed 20 unpacks to about 2.00000003; the tests compare
  // such values with a tolerance.
  const float scale = 0.1f;
  nc_put_att_float(w.id, var, "scale_factor", NC_FLOAT, 1, &scale);
  const int fill = -99990;
  nc_put_att_int(w.id, var, "missing_value", NC_INT, 1, &fill);
  int tdim, tvar;
  // Time has a dimension of its own with length 1, apart from the feature dimension, since one
  // file holds one moment for all its links.
  nc_def_dim(w.id, "time", 1, &tdim);
  nc_def_var(w.id, "time", NC_INT, 1, &tdim, &tvar);
  w.attribute(tvar, "units", "minutes since 1970-01-01T00:00:00+00:00");
  // Minutes since 1970 fit a 32-bit int with room to spare: the tests use values near 27 million.
  const int m = static_cast<int>(minutes);
  nc_put_var_int(w.id, tvar, &m);
  return path;
}

TEST(NwmChannelOutput, HoldsOrInterpolatesEachFilesValueInNetworkOrder) {
  LinkTable t;
  const auto network = net::read_route_link(t.write("rl2.nc"), net::Method::muskingum);
  const long long t0 = 27162060;  // 2021-08-23T13:00Z in minutes
  // Files list the links in another order than the network: 13, 11, 14, 12.
  const std::vector<long long> ids{13, 11, 14, 12};
  std::vector<std::string> files{write_chrtout("a.CHRTOUT_DOMAIN1", t0, ids, {3.0, 1.0, 4.0, 2.0}),
                                 write_chrtout("b.CHRTOUT_DOMAIN1", t0 + 60, ids, {6.0, 2.0, 8.0, 4.0})};
  EXPECT_TRUE(net::is_channel_output(files[0]));
  // The pattern counts each matching file in the folder shared by the process, so tests that write
  // other files with this ending must come after this one.
  EXPECT_EQ(net::channel_files(dir().string() + "/*.CHRTOUT_DOMAIN1").size(), 2u);
  // The files give minutes and channel_times gives seconds since 1970, hence the factor 60.
  EXPECT_EQ(net::channel_times(files)[1], (t0 + 60) * 60);
  // Axis every 30 minutes from 12:00 to 14:00.
  net::TimeAxis axis{(t0 - 60) * 60, 30, 5};
  // Opens a new source for each call, so the two timings share no state, and reads the reach's
  // whole series from step 0.
  auto values = [&](net::LateralTiming timing, std::size_t reach) {
    auto source = net::open_channel_lateral(files, network, axis, timing, nullptr);
    std::vector<double> out(axis.steps);
    source->read(reach, 0, out);
    return out;
  };
  // Link 11 (network index 0): 1.0 at 13:00, 2.0 at 14:00. Hold: the file whose hour holds the time.
  const std::vector<double> hold{1.0, 1.0, 1.0, 2.0, 2.0};
  // Before the first file both timings keep its value, 1.0 at 12:00 and 12:30. They differ at
  // 13:30: hold takes the 14:00 file's 2.0, as the hour ending then, and interpolation gives (1.0
  // + 2.0) / 2 = 1.5.
  const std::vector<double> line{1.0, 1.0, 1.0, 1.5, 2.0};
  const auto h = values(net::LateralTiming::hold, 0), l = values(net::LateralTiming::interpolate, 0);
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_NEAR(h[k], hold[k], 1e-6) << k;
    EXPECT_NEAR(l[k], line[k], 1e-6) << k;
  }
  EXPECT_NEAR(values(net::LateralTiming::interpolate, 3)[3], 6.0, 1e-6);  // link 14: (4 + 8) / 2
  // An axis past the last file is refused.
  net::TimeAxis late{(t0 - 60) * 60, 30, 6};
  // The sixth step falls at 14:30, half an hour after the last file.
  EXPECT_THROW(net::open_channel_lateral(files, network, late, net::LateralTiming::hold, nullptr),
               net::InputError);
}

TEST(NwmChannelOutput, ReadingProcessesGiveWhatOneProcessReads) {
  LinkTable t;
  const auto network = net::read_route_link(t.write("rlp.nc"), net::Method::muskingum);
  const long long t0 = 27162060;
  std::vector<std::string> files;
  for (int k = 0; k < 12; ++k) {
    // One file lists the links in another order; value = 10 k + link index.
    const bool turned = k == 5;
    const std::vector<long long> ids = turned ? std::vector<long long>{14, 13, 12, 11} : t.link;
    std::vector<double> q;
    // The value follows from the link id and not from the position in the file, so the turned file
    // must give the same network order as the others: in file 5 link 14 has 53 though it is listed
    // first.
    for (long long id : ids) q.push_back(10.0 * k + static_cast<double>(id - 11));
    files.push_back(write_chrtout("p" + std::to_string(100 + k) + ".CHRTOUT_DOMAIN1", t0 + 60 * k, ids, q));
  }
  auto read = [&](const char* processes) {
    ::setenv("QUORVALE_READ_PROCESSES", processes, 1);
    // If this throws, the unsetenv after it is skipped; the test therefore clears the variable
    // once more at its end.
    auto d = net::read_channel_files(files, network);
    ::unsetenv("QUORVALE_READ_PROCESSES");
    return d;
  };
  const auto one = read("1"), several = read("4");
  EXPECT_EQ(one.times, several.times);
  // Compared exactly: dividing the files among processes must change neither their order nor a
  // single bit of the values.
  EXPECT_EQ(one.values, several.values);
  // The values are indexed by file, then by reach. The allowance is relative, so for file 0 and
  // reach 0 it is zero, and the value must be exactly 0.
  for (int k = 0; k < 12; ++k)
    for (std::size_t r = 0; r < 4; ++r)
      // Unpacked with the float scale factor 0.1f: within 2e-8 of the value.
      EXPECT_NEAR(several.values[static_cast<std::size_t>(k)][r], 10.0 * k + static_cast<double>(r),
                  2e-8 * (10.0 * k + static_cast<double>(r)))
          << k;
  // A fault found by a reading process is reported as the plain reading reports it.
  files[7] = write_chrtout("p107.CHRTOUT_DOMAIN1", t0 + 420, {11, 12, 13, 99}, {1, 1, 1, 1});
  // One process and several must both refuse file 7 and name it in the same words.
  for (const char* processes : {"1", "4"}) {
    try {
      read(processes);
      ADD_FAILURE() << processes << ": accepted";
    } catch (const net::InputError& e) {
      EXPECT_NE(problems_of(e).find("p107.CHRTOUT_DOMAIN1: feature_id values not among the network's links"),
                std::string::npos)
          << problems_of(e);
    }
  }
  ::unsetenv("QUORVALE_READ_PROCESSES");
}

TEST(NwmChannelOutput, AFeatureSetOtherThanTheNetworksIsRefusedNamingTheLinks) {
  LinkTable t;
  const auto network = net::read_route_link(t.write("rl3.nc"), net::Method::muskingum);
  const long long t0 = 27162060;
  std::vector<std::string> files{
      write_chrtout("c1.CHRTOUT_DOMAIN1", t0, {11, 12, 13, 14}, {1, 1, 1, 1}),
      write_chrtout("c2.CHRTOUT_DOMAIN1", t0 + 60, {11, 12, 13, 99}, {1, 1, 1, 1}),
      write_chrtout("c3.CHRTOUT_DOMAIN1", t0 + 180, {11, 12, 13, 14}, {1, 1, 1, 1})};
  // Two hourly steps, which the first two files cover. The third file lies beyond the axis.
  net::TimeAxis axis{t0 * 60, 60, 2};
  try {
    net::open_channel_lateral(files, network, axis, net::LateralTiming::hold, nullptr);
    ADD_FAILURE() << "accepted";
  } catch (const net::InputError& e) {
    // File c2 has 99 in place of 14, so the refusal must name both sides of the difference: the id
    // the network lacks and the link the file lacks.
    const auto m = problems_of(e);
    EXPECT_NE(
        m.find("c2.CHRTOUT_DOMAIN1: feature_id values not among the network's links, or repeated (1): 99"),
        std::string::npos)
        << m;
    EXPECT_NE(m.find("absent from feature_id (1): 14"), std::string::npos) << m;
  }
  // With the sets mended, the gap of two hours between the second and third file is the fault.
  files[1] = write_chrtout("c2.CHRTOUT_DOMAIN1", t0 + 60, {11, 12, 13, 14}, {1, 1, 1, NAN});
  try {
    net::open_channel_lateral(files, network, axis, net::LateralTiming::hold, nullptr);
    ADD_FAILURE() << "accepted";
  } catch (const net::InputError& e) {
    // The files are now 60 and 120 minutes apart. The axis needs just the first two, so this shows
    // that the spacing is checked over the whole list.
    EXPECT_NE(problems_of(e).find("evenly spaced"), std::string::npos) << problems_of(e);
  }
}

TEST(NwmRestart, FlowsInRouteLinkOrderOrAClearRefusal) {
  LinkTable t;
  const auto network = net::read_route_link(t.write("rl4.nc"), net::Method::muskingum);
  // Writes a restart file with as many links as q has values, over the previous one. The file
  // carries no link ids, so position alone ties a flow to its link.
  auto restart = [&](const std::vector<double>& q) {
    const auto path = (dir() / "HYDRO_RST").string();
    NcWriter w(path, "links", q.size());
    w.doubles("qlink1", q);
    w.attribute(NC_GLOBAL, "Restart_Time", "2021-08-23_12:00:00");
    return path;
  };
  std::int64_t when = 0;
  const auto flows = net::read_restart_flows(restart({0.5, 1.0, 4.0, 2.0}), network, &when);
  EXPECT_EQ(flows, (std::vector<double>{0.5, 1.0, 4.0, 2.0}));
  // The file writes its time with an underscore and seconds; it must come out as the same moment
  // as the ISO form.
  EXPECT_EQ(when, net::parse_time("2021-08-23T12:00", "t"));
  try {
    net::read_restart_flows(restart({0.5, 1.0, 4.0}), network);
    ADD_FAILURE() << "accepted";
  } catch (const net::InputError& e) {
    EXPECT_NE(problems_of(e).find("3 link flows and the network has 4"), std::string::npos) << problems_of(e);
  }
  // A negative flow is refused even when the count is right.
  EXPECT_THROW(net::read_restart_flows(restart({0.5, -1.0, 4.0, 2.0}), network), net::InputError);

  // Initial states: Muskingum sub-reaches at the flow; a Muskingum-Cunge profile from the upstream sum.
  net::RouteOptions o;
  o.method = net::Method::muskingum;
  auto s = net::initial_states(network, flows, o);
  // One value for link 12, equal to its restart flow of 1.0.
  EXPECT_EQ(s[1].values, std::vector<double>{1.0});
  o.method = net::Method::muskingum_cunge;
  o.profile_points = 3;
  s = net::initial_states(network, flows, o);
  // Link 13 gets 12 (1.0) and 14 (2.0): from 3.0 to its own 4.0.
  EXPECT_EQ(s[2].values, (std::vector<double>{3.0, 3.5, 4.0}));
  o.method = net::Method::muskingum_cunge_cell;
  s = net::initial_states(network, flows, o);
  // The cell method keeps one value, the link's own flow, and not a profile from the upstream sum.
  EXPECT_EQ(s[2].values, std::vector<double>{4.0});
  // The router starts the cell there: its outflow at the first ordinate is the restart's flow.
  {
    net::RouteOptions r;
    r.method = net::Method::muskingum_cunge_cell;
    r.steps = 3;
    // The options hold a pointer, so s must outlive the call of route and stay unchanged until
    // then.
    r.initial_states = &s;
    // Both arrays hold 4 reaches of 3 steps, one reach after another. The output starts at -1 so
    // that an ordinate the router did not write cannot pass for a flow.
    std::vector<double> lateral(4 * 3, 0.0), out(4 * 3, -1.0);
    net::ArrayLateral source(lateral, 3);
    net::ArraySink sink(out, 3);
    // The network is read again for the cell method, from the same table, so its link order
    // matches that of the states in s.
    const auto mc = net::read_route_link(t.write("rl4c.nc"), net::Method::muskingum_cunge_cell);
    net::route(mc, source, sink, r);
    // Index 2 * 3 is the first step of reach 2, link 13.
    EXPECT_DOUBLE_EQ(out[2 * 3], 4.0);
  }
}

// ---- Lakes ----

net::Lake weir_lake() {
  net::Lake lake;
  lake.id = 7;
  lake.area = 2.0e6;  // 2 km2
  lake.max_elevation = 105.0;
  lake.orifice_elevation = 100.0;
  lake.weir_elevation = 103.0;
  lake.weir_coefficient = 0.4;
  lake.weir_length = 10.0;
  lake.orifice_coefficient = 0.1;
  lake.orifice_area = 1.0;
  // The fraction is of the range from orifice to maximum elevation: 100 + 0.2 * (105 - 100) = 101.
  lake.initial_fraction = 0.2;  // 1 m above the orifice
  return lake;
}

TEST(NwmLakes, OutflowStorageAndTableFollowTheWeirAndOrificeEquations) {
  const auto lake = weir_lake();
  EXPECT_DOUBLE_EQ(net::lake_outflow(lake, 99.0), 0.0);
  // The level lies under the weir crest at 103, so the orifice alone discharges, with a head of 2
  // m: about 0.626 m3/s.
  EXPECT_NEAR(net::lake_outflow(lake, 102.0), 0.1 * std::sqrt(2 * 9.80665 * 2.0), 1e-12);
  // With 1 m over the crest the weir adds 0.4 * 10 * 1 = 4 to the orifice's 0.886 under a 4 m
  // head, about 4.886 m3/s in all.
  EXPECT_NEAR(net::lake_outflow(lake, 104.0), 0.4 * 10 * 1.0 + 0.1 * std::sqrt(2 * 9.80665 * 4.0), 1e-12);
  // Storage counts from the orifice level, not from the lake bed: 2.0e6 m2 * 1.5 m = 3.0e6 m3.
  EXPECT_DOUBLE_EQ(net::lake_storage(lake, 101.5), 3.0e6);
  EXPECT_DOUBLE_EQ(net::lake_initial_elevation(lake), 101.0);
  const auto table = net::lake_table(lake, 0.01, 1.0e4);
  EXPECT_DOUBLE_EQ(table.elevation.front(), 100.0);
  EXPECT_GE(table.outflow.back(), 1.0e4);
  // Storage must rise strictly, or interpolation between two rows would divide by zero. Outflow
  // may stay level but must not fall; route_lake below searches that column by bisection and needs
  // it in order.
  for (std::size_t k = 1; k < table.storage.size(); ++k) {
    ASSERT_GT(table.storage[k], table.storage[k - 1]) << k;
    ASSERT_GE(table.outflow[k], table.outflow[k - 1]) << k;
  }
  // The weir crest is a row: the table's kink is not smoothed over.
  EXPECT_NE(std::find(table.elevation.begin(), table.elevation.end(), 103.0), table.elevation.end());
}

// Routes `inflow` (at the lake's one link, no upstream) through a network of one lake link.
std::vector<double> route_lake(const net::Lake& lake, const std::vector<double>& inflow, int minutes,
                               std::vector<double>* storage_out = nullptr) {
  // A network of a single link, on which the lake's router is set, so the routed outflow is the
  // lake's own.
  std::vector<net::ReachRecord> records(1);
  records[0].id = "1";
  records[0].length = 100;
  records[0].k_hours = 1;
  records[0].x = 0.2;
  const auto network = net::Network::build(records, net::Method::muskingum);
  auto l = lake;
  // The links and the outlet are indices into the network, not link ids; the one reach is both the
  // whole lake and its outlet.
  l.links = {0};
  l.outlet = 0;
  net::LakeRouters routers(network, {l});
  net::RouteOptions o;
  o.method = net::Method::muskingum;
  o.interval_minutes = minutes;
  o.steps = inflow.size();
  // The options point at the table inside routers, which must therefore stay alive until route has
  // returned.
  o.reach_routers = &routers.routers();
  std::vector<double> out(inflow.size());
  net::ArrayLateral lateral(inflow, inflow.size());
  net::ArraySink sink(out, inflow.size());
  net::route(network, lateral, sink, o);
  if (storage_out) {
    // Storage from the outflow by the table: the level pool's outflow is a function of its storage.
    const auto t = net::lake_table(lake);
    storage_out->clear();
    for (double q : out) {
      auto it = std::lower_bound(t.outflow.begin(), t.outflow.end(), q);
      // lower_bound gives the first row with an outflow of at least q. The floor of 1 keeps row k
      // - 1 in the table when q equals the first row's outflow.
      const auto k = static_cast<std::size_t>(std::max<std::ptrdiff_t>(1, it - t.outflow.begin()));
      // The share of the way from row k - 1 to row k. With outflows 4 and 6, a q of 5 gives 0.5,
      // and so the storage halfway between the two rows.
      const double w = (q - t.outflow[k - 1]) / (t.outflow[k] - t.outflow[k - 1]);
      storage_out->push_back(t.storage[k - 1] + w * (t.storage[k] - t.storage[k - 1]));
    }
  }
  return out;
}

TEST(NwmLakes, SteadyInflowReachesTheOutflowOfTheLevelWhereItBalances) {
  const auto lake = weir_lake();
  const double q = 20.0;
  const auto out = route_lake(lake, std::vector<double>(24 * 60, q), 60);  // 60 days, hourly
  EXPECT_NEAR(out.back(), q, 1e-3 * q);
  // The head of that balance, by bisection of the two equations: the storage settles there.
  double lo = 100.0, hi = 120.0;
  // Halves the range 100 times: the conditional picks which bound the midpoint replaces. An
  // outflow under q means the level must be higher, so lo moves up, otherwise hi moves down. This
  // relies on outflow growing with level.
  for (int k = 0; k < 100; ++k) ((net::lake_outflow(lake, 0.5 * (lo + hi)) < q) ? lo : hi) = 0.5 * (lo + hi);
  std::vector<double> storage;
  route_lake(lake, std::vector<double>(24 * 60, q), 60, &storage);
  EXPECT_NEAR(storage.back(), net::lake_storage(lake, lo), 1e-3 * net::lake_storage(lake, lo));
}

TEST(NwmLakes, WaterBalanceClosesAndThePeakIsAttenuated) {
  const auto lake = weir_lake();
  // A triangular flood over a base flow, hourly for five days.
  std::vector<double> inflow(120, 2.0);
  // The flood adds nothing at hour 10, 60 at hour 25 and 4 at hour 39, so the inflow peaks at 62
  // m3/s.
  for (int t = 10; t < 40; ++t)
    inflow[static_cast<std::size_t>(t)] += 60.0 * (1.0 - std::fabs(t - 25) / 15.0);
  std::vector<double> storage;
  const auto out = route_lake(lake, inflow, 60, &storage);
  EXPECT_LT(*std::max_element(out.begin(), out.end()), *std::max_element(inflow.begin(), inflow.end()));
  // Volume in - volume out (trapezoids) = storage change, the initial storage from ifd.
  double in = 0, gone = 0;
  // Starts at 1 because each trapezoid joins an ordinate to the one before it, and 3600 s turns
  // the hourly flows into volumes.
  for (std::size_t t = 1; t < inflow.size(); ++t) {
    in += 0.5 * (inflow[t] + inflow[t - 1]) * 3600.0;
    gone += 0.5 * (out[t] + out[t - 1]) * 3600.0;
  }
  // The lake starts at elevation 101, 1 m above the orifice, which makes 2.0e6 m3.
  const double s0 = net::lake_storage(lake, net::lake_initial_elevation(lake));
  EXPECT_NEAR(in - gone, storage.back() - s0, 1e-6 * in);
  // The first ordinate is the state at the start and not after one step, so its storage must still
  // be the initial one.
  EXPECT_NEAR(storage.front(), s0, 1e-6 * s0);
}

TEST(NwmLakes, LinksAreMappedByWaterbodyAndOneOutletIsRequired) {
  LinkTable t;
  t.waterbody = {7, 7, -9999, -9999};  // 11 -> 12 in lake 7, 12 drains to 13 outside it
  const auto rl = t.write("rl5.nc");
  net::RouteLinkInfo info;
  const auto network = net::read_route_link(rl, net::Method::muskingum, &info);
  const auto lp = (dir() / "LAKEPARM.nc").string();
  // Writes the lake file over the previous one, each lake with the parameters of weir_lake()
  // above, so the ids are all that differs between the calls.
  auto write_lakes = [&](std::vector<long long> ids) {
    NcWriter w(lp, "feature_id", ids.size());
    w.ints("lake_id", ids);
    const auto n = ids.size();
    // The file's area is in square kilometres; the lake read back must have 2.0e6 square metres.
    w.doubles("LkArea", std::vector<double>(n, 2.0), NC_DOUBLE);
    w.doubles("LkMxE", std::vector<double>(n, 105.0), NC_DOUBLE);
    w.doubles("WeirE", std::vector<double>(n, 103.0), NC_DOUBLE);
    w.doubles("WeirC", std::vector<double>(n, 0.4), NC_DOUBLE);
    w.doubles("WeirL", std::vector<double>(n, 10.0), NC_DOUBLE);
    w.doubles("OrificeE", std::vector<double>(n, 100.0), NC_DOUBLE);
    w.doubles("OrificeC", std::vector<double>(n, 0.1), NC_DOUBLE);
    w.doubles("OrificeA", std::vector<double>(n, 1.0), NC_DOUBLE);
    w.doubles("ifd", std::vector<double>(n, 0.2));
  };
  write_lakes({5, 7});
  const auto lakes = net::read_lakes(lp, network, info);
  ASSERT_EQ(lakes.size(), 1u);  // lake 5 has no link: not routed
  EXPECT_EQ(lakes[0].id, 7);
  EXPECT_EQ(lakes[0].outlet, 1u);  // link 12
  EXPECT_DOUBLE_EQ(lakes[0].area, 2.0e6);
  net::LakeRouters routers(network, lakes);
  EXPECT_NE(routers.routers()[0], nullptr);
  // The lake's two links must not share a router entry: link 11 lies inside the lake and link 12
  // is its outlet. Link 13 lies in no lake and has a null entry.
  EXPECT_NE(routers.routers()[1], routers.routers()[0]);
  EXPECT_EQ(routers.routers()[2], nullptr);

  write_lakes({5});
  EXPECT_THROW(net::read_lakes(lp, network, info), net::InputError);  // lake 7 without parameters
  // Links 12 and 14 in one lake drain separately to 13: two outlets.
  t.waterbody = {-9999, 7, -9999, 7};
  const auto rl2 = t.write("rl6.nc");
  // The info is filled anew here, so the lake mapping below uses the changed waterbody ids with
  // the network they belong to.
  const auto network2 = net::read_route_link(rl2, net::Method::muskingum, &info);
  write_lakes({7});
  try {
    net::read_lakes(lp, network2, info);
    ADD_FAILURE() << "accepted";
  } catch (const net::InputError& e) {
    EXPECT_NE(problems_of(e).find("lake 7: 2 outlet links (12, 14)"), std::string::npos) << problems_of(e);
  }
}

// ---- Gauges ----

TEST(NwmGauges, ObservationsOfBadQualityAreLeftOutAndTheStatisticsFollow) {
  LinkTable t;
  const auto rl = t.write("rl7.nc");
  net::RouteLinkInfo info;
  const auto network = net::read_route_link(rl, net::Method::muskingum, &info);
  // A folder of its own, because read_gauges is given a folder and not a list of files.
  const auto slices = dir() / "slices";
  std::filesystem::create_directories(slices);
  // Station 08158000 (link 12) at 12:00, 12:15 (off the hourly axis), 13:00 (quality 0), 14:00; and a
  // station on no link.
  auto slice = [&](const std::string& when, double q, int quality) {
    // One file for each time, with the same time in its name and in its time variable. The second
    // station has good quality, so it can be left out just for being on no link.
    const auto path = (slices / (when + ".15min.usgsTimeSlice.ncdf")).string();
    NcWriter w(path, "stationIdInd", 2);
    // Station ids are padded on the left to 15 characters here, while the route link file pads
    // them on both sides; they match after trimming.
    w.texts("stationId", {"       08158000", "       09999999"}, 15);
    w.texts("time", {when, when}, 19);
    w.doubles("discharge", {q, 1.0});
    w.ints("discharge_quality", {quality, 100}, NC_SHORT);
  };
  slice("2021-08-23_12:00:00", 10.0, 100);
  slice("2021-08-23_12:15:00", 11.0, 100);
  slice("2021-08-23_13:00:00", 0.0, 0);
  slice("2021-08-23_14:00:00", 20.0, 100);
  net::TimeAxis axis{net::parse_time("2021-08-23T12:00", "t"), 60, 3};
  const auto g = net::read_gauges(slices.string(), network, info, axis);
  ASSERT_EQ(g.station.size(), 1u);
  EXPECT_EQ(g.reach[0], 1u);
  // Counts the 13:00 value alone; the 12:15 value is of good quality and is passed over for its
  // time, so it does not count here.
  EXPECT_EQ(g.dropped_quality, 1u);
  EXPECT_DOUBLE_EQ(g.values[0], 10.0);
  // A step without a usable observation is NaN, which keeps it apart from an observed flow of
  // zero.
  EXPECT_TRUE(std::isnan(g.values[1]));
  EXPECT_DOUBLE_EQ(g.values[2], 20.0);
  // Simulated 12 and 18 against observed 10 and 20: NSE = 1 - (4 + 4) / (25 + 25) = 0.84; volume
  // error 100 (30 - 30) / 30 = 0; peak error 100 (18 - 20) / 20 = -10 %.
  const std::vector<double> sim{12.0, 15.0, 18.0};
  const auto rows = net::compare_gauges(g, sim, 3, network, info);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].link, "12");
  // The NaN at 13:00 takes its step out of the comparison, so the simulated 15.0 affects none of
  // the figures. The observed mean in the NSE is that of the two pairs, (10 + 20) / 2 = 15.
  EXPECT_EQ(rows[0].paired, 2u);
  EXPECT_NEAR(rows[0].nse, 0.84, 1e-12);
  EXPECT_NEAR(rows[0].volume_error, 0.0, 1e-12);
  EXPECT_NEAR(rows[0].peak_error, -10.0, 1e-12);
  EXPECT_NE(net::gauge_table(rows).find("08158000"), std::string::npos);
}

}  // namespace
