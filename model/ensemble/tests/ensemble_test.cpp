// Ensembles: the distributions against their formulas, Latin hypercube strata, rank correlations within
// sampling error, the frequency curve's weighted positions by hand, members identical to their model files
// and to themselves on any number of threads, failed and stopped members, and the ensemble file's messages.
#include "ensemble/ensemble.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ensemble/sampling.hpp"
#include "event/session.hpp"

namespace en = quorvale::ensemble;
namespace ev = quorvale::event;
namespace fs = std::filesystem;

namespace {

// Set by the build, so the example model is found from any working directory.
const std::string kSource = QUORVALE_SOURCE_DIR;

// A directory for one test, removed at its end. The process number and the test's name keep tests
// that run at the same time apart. It has to be made inside a running test, since the name comes
// from the current one.
struct Scratch {
  fs::path dir;
  Scratch() {
    dir = fs::temp_directory_path() / ("qvm-ensemble-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  ~Scratch() { fs::remove_all(dir); }
  // An ensemble file of the example model with `body` after the head.
  std::string ensemble(const std::string& body, int members = 40,
                       const std::string& sampling = "latin-hypercube") {
    // The same file is written anew on each call, so an ensemble must be loaded before the next
    // call. The stream is a temporary and closes at the end of its statement, which puts the whole
    // text on disk before the path is returned.
    const std::string path = (dir / "e.toml").string();
    std::ofstream(path) << "format_version = 1\nmodel = \"" << kSource
                        << "/examples/little-creek.toml\"\nmembers = " << members << "\nsampling = \""
                        << sampling << "\"\nseed = 7\n"
                        << body;
    return path;
  }
};

// One sampled value for the whole model, named lag; a draw u becomes the factor 0.8 + 0.4 u.
const char* kLag = R"(
[[perturb]]
name = "lag"
key = "transform.lag"
mode = "factor"
distribution = { type = "uniform", low = 0.8, high = 1.2 }
)";

// One sampled value for each subbasin that has the key, named like loss:UpperEast, with 0.6 asked
// for between them. The median factor is exp(0) = 1.
const char* kLoss = R"(
[[perturb]]
name = "loss"
kind = "subbasin"
key = "loss.constant_rate"
mode = "factor"
distribution = { type = "lognormal", mean_log = 0.0, sd_log = 0.3 }
per_element = true
within_correlation = 0.6
)";

// One sampled value over all members in member order. Sample::value counts members from 0, unlike
// run_member.
std::vector<double> column(const en::Sample& s, std::size_t d) {
  std::vector<double> v;
  for (std::int64_t k = 0; k < s.members; ++k) v.push_back(s.value(k, d));
  return v;
}

}  // namespace

TEST(EnsembleSampling, DistributionsFollowTheirQuantileFormulas) {
  // These three points take the upper tail, the middle and the lower tail of normal_quantile.
  EXPECT_NEAR(en::normal_quantile(0.975), 1.959963984540054, 1e-13);
  EXPECT_NEAR(en::normal_quantile(0.5), 0.0, 1e-15);
  EXPECT_NEAR(en::normal_quantile(1e-10), -6.361340902404056, 1e-9);
  // There and back through both functions. The tolerance grows with 1 / p: about 1e-8 at p = 1e-6
  // and about 2e-14 at 0.999.
  for (double p : {1e-6, 0.01, 0.3, 0.77, 0.999})
    EXPECT_NEAR(en::normal_cdf(en::normal_quantile(p)), p, 1e-14 * (1 + 1 / p));
  en::Distribution d;
  // 2 + (6 - 2) * 0.25 = 3.
  d.kind = en::Distribution::Kind::Uniform, d.a = 2.0, d.b = 6.0;
  EXPECT_DOUBLE_EQ(d.quantile(0.25), 3.0);
  d.kind = en::Distribution::Kind::Normal, d.a = 10.0, d.b = 2.0;
  EXPECT_NEAR(d.quantile(0.975), 10.0 + 2.0 * 1.959963984540054, 1e-12);
  // The median of a lognormal is exp(a), here exp(log 3) = 3, whatever b is.
  d.kind = en::Distribution::Kind::Lognormal, d.a = std::log(3.0), d.b = 0.5;
  EXPECT_NEAR(d.quantile(0.5), 3.0, 1e-14);
  // Triangular (0, 1, 4): F(1) = 1/4; F^-1(0.0625) = sqrt(0.0625 * 4 * 1) = 0.5; F^-1(0.75) = 4 - sqrt(0.25*4*3).
  d.kind = en::Distribution::Kind::Triangular, d.a = 0.0, d.b = 1.0, d.c = 4.0;
  // u is exactly the probability below the mode, so the upper branch answers: 4 - sqrt(0.75 * 4 *
  // 3) = 4 - 3 = 1.
  EXPECT_DOUBLE_EQ(d.quantile(0.25), 1.0);
  EXPECT_DOUBLE_EQ(d.quantile(0.0625), 0.5);
  EXPECT_DOUBLE_EQ(d.quantile(0.75), 4.0 - std::sqrt(3.0));
  d.kind = en::Distribution::Kind::List, d.values = {5, 7, 9}, d.cumulative = {0.5, 0.75, 1.0};
  EXPECT_EQ(d.quantile(0.49), 5);
  // A draw on the bound between two values belongs to the upper one; 0.49 just below it still
  // gives the first.
  EXPECT_EQ(d.quantile(0.5), 7);
  EXPECT_EQ(d.quantile(0.8), 9);
}

TEST(EnsembleSampling, LatinHypercubePutsOneMemberInEachStratum) {
  Scratch s;
  const auto e = en::load_ensemble(s.ensemble(kLag, 50));
  const auto sample = en::draw(e);
  auto v = column(sample, 0);
  // Once sorted, the i-th value must lie in the i-th stratum, 0.4 / 50 = 0.008 wide. Two members
  // in one stratum would leave another empty and push some value out of its place.
  std::sort(v.begin(), v.end());
  for (std::size_t i = 0; i < v.size(); ++i) {
    // Stratum i of uniform(0.8, 1.2) over 50 members.
    EXPECT_GE(v[i], 0.8 + 0.4 * i / 50.0) << i;
    EXPECT_LE(v[i], 0.8 + 0.4 * (i + 1) / 50.0) << i;
  }
  // The same seed draws the same members; Monte Carlo is not stratified but stays in range.
  EXPECT_EQ(en::draw(e).values, sample.values);
  // Same seed and same file but for the sampling word, so a difference can come only from the way
  // of sampling.
  const auto mc = en::draw(en::load_ensemble(s.ensemble(kLag, 50, "monte-carlo")));
  EXPECT_NE(mc.values, sample.values);
  for (double x : mc.values) EXPECT_TRUE(x > 0.8 && x < 1.2);
}

// The seed is fixed in the file, so the estimates do not vary from run to run; the tolerances are
// there for the sampling error of this one draw.
TEST(EnsembleSampling, RankCorrelationsComeOutAsAskedWithinSamplingError) {
  Scratch s;
  // Ties the lag to one subbasin's loss only, on top of the 0.6 that kLoss asks for between the
  // subbasins.
  const std::string body = std::string(kLag) + kLoss + R"(
[correlation]
names = ["lag", "loss:UpperEast"]
matrix = [[1.0, -0.5], [-0.5, 1.0]]
)";
  const auto e = en::load_ensemble(s.ensemble(body, 400));
  const auto sample = en::draw(e);
  auto dim = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(e.dims.begin(), e.dims.end(), name) - e.dims.begin());
  };
  // The subbasins with a constant loss rate (initial-constant losses): UpperEast and Hillside.
  std::vector<std::size_t> loss;
  for (std::size_t d = 0; d < e.dims.size(); ++d) {
    // rfind from position 0 is a test for the prefix, since it can match nowhere else.
    if (e.dims[d].rfind("loss:", 0) == 0) loss.push_back(d);
  }
  // An assertion that ends the test: with fewer columns the loop below would compare nothing and
  // pass.
  ASSERT_EQ(loss.size(), 2u);
  // A rank correlation estimated from 400 members has a standard error of about 1/sqrt(399) = 0.05.
  for (std::size_t a = 0; a < loss.size(); ++a) {
    for (std::size_t b = 0; b < a; ++b) {
      // 0.1 is two standard errors; the 0.15 used for the pair with no correlation asked is three.
      EXPECT_NEAR(en::rank_correlation(column(sample, loss[a]), column(sample, loss[b])), 0.6, 0.1)
          << e.dims[loss[a]] << " " << e.dims[loss[b]];
    }
  }
  EXPECT_NEAR(en::rank_correlation(column(sample, dim("lag")), column(sample, dim("loss:UpperEast"))), -0.5,
              0.1);
  // Hillside's loss is tied to UpperEast's (0.6); with the lag nothing was asked, which means 0.
  EXPECT_NEAR(en::rank_correlation(column(sample, dim("lag")), column(sample, dim("loss:Hillside"))), 0.0,
              0.15);
  // The reordering keeps each column's values: still one per Latin hypercube stratum.
  auto v = column(sample, dim("lag"));
  // Stratum i is now 0.4 / 400 = 0.001 wide.
  std::sort(v.begin(), v.end());
  for (std::size_t i = 0; i < v.size(); ++i)
    EXPECT_TRUE(v[i] >= 0.8 + 0.4 * i / 400.0 && v[i] <= 0.8 + 0.4 * (i + 1) / 400.0);
}

// Compares with == throughout, not within a tolerance, since the promise is about bits. NaN is not
// equal to itself, so these comparisons also show that no value is missing.
TEST(EnsembleRun, MemberKIsItsModelFileRunAndNoThreadCountOrOrderChangesABit) {
  Scratch s;
  const std::string body = std::string(kLag) + kLoss + R"(
[results]
hydrographs = ["Outlet"]
)";
  const auto e = en::load_ensemble(s.ensemble(body, 12));
  const auto sample = en::draw(e);
  // The sample is drawn once and given to both runs, so they differ in the number of threads
  // alone.
  en::RunOptions one;
  one.threads = 1;
  const auto serial = en::run_ensemble(e, sample, one);
  en::RunOptions four;
  four.threads = 4;
  const auto parallel = en::run_ensemble(e, sample, four);
  // Ends the test if it fails, because the loops below index twelve members.
  ASSERT_EQ(serial.members.size(), 12u);
  for (std::size_t k = 0; k < 12; ++k) {
    const auto& a = serial.members[k];
    const auto& b = parallel.members[k];
    // Checked before the numbers: a member whose model was refused has empty vectors, and two
    // empty vectors would compare equal.
    ASSERT_EQ(a.status, en::MemberResult::Status::Computed) << a.error;
    EXPECT_EQ(a.peak, b.peak) << k;
    EXPECT_EQ(a.volume, b.volume) << k;
    EXPECT_EQ(a.time_of_peak, b.time_of_peak) << k;
    EXPECT_EQ(a.hydrographs, b.hydrographs) << k;
  }
  // In the reverse order, one at a time.
  for (std::int64_t k = 12; k >= 1; --k) {
    const auto m = en::run_member(e, sample, k);
    EXPECT_EQ(m.peak, serial.members[k - 1].peak) << k;
  }
  // Member 5's file, written and run as a model of its own.
  const std::string file = (s.dir / "member-5.toml").string();
  // Closed at the end of the statement, so load_model reads a complete file.
  std::ofstream(file) << en::member_text(e, sample, 5);
  const ev::Model model = ev::load_model(file);
  // Left at the defaults, where run_member sets one thread and its own choice of series: neither
  // may change the numbers.
  ev::RunOptions options;
  const ev::Session session = ev::run_session(model, options);
  ASSERT_FALSE(session.result.any_failed());
  for (std::size_t i = 0; i < model.elements.size(); ++i) {
    const auto row = ev::summary_row(model, session.result, i);
    EXPECT_EQ(*row.peak_flow, serial.members[4].peak[i]) << model.elements[i].name;
    EXPECT_EQ(*row.volume, serial.members[4].volume[i]) << model.elements[i].name;
    EXPECT_EQ(*row.time_of_peak, serial.members[4].time_of_peak[i]) << model.elements[i].name;
  }
  // Outlet is the only name under [results], so its series is entry 0.
  EXPECT_EQ(*ev::element_series(model, session.result, model.find("Outlet"), "outflow"),
            serial.members[4].hydrographs[0]);
  // The members differ from each other: the perturbations reach the results.
  EXPECT_NE(serial.members[0].peak, serial.members[1].peak);
}

// A list with one value gives the factor 1.0 whatever is drawn. The member still goes through the
// building of a member's model, so exact equality shows that this alone changes no peak.
TEST(EnsembleRun, AFactorOfOneGivesTheModelItself) {
  Scratch s;
  const auto e = en::load_ensemble(s.ensemble(R"(
[[perturb]]
name = "none"
key = "transform.lag"
mode = "factor"
distribution = { type = "list", values = [1.0] }
)",
                                              2));
  const auto sample = en::draw(e);
  const auto m = en::run_member(e, sample, 2);
  const ev::Model model = ev::load_model(kSource + "/examples/little-creek.toml");
  const auto run = ev::run_session(model, ev::RunOptions{});
  for (std::size_t i = 0; i < model.elements.size(); ++i) {
    EXPECT_EQ(m.peak[i], *ev::summary_row(model, run.result, i).peak_flow) << model.elements[i].name;
  }
}

// Three threads run good and bad members side by side, so a failure in one must not end the others
// or spoil their results.
TEST(EnsembleRun, AnInvalidMemberIsRecordedWithItsKeyAndTheOthersGoOn) {
  Scratch s;
  // x of 0.2 times 1 to 3: members above 0.5 are not valid models.
  const auto e = en::load_ensemble(s.ensemble(R"(
[[perturb]]
name = "x"
element = "WestChannel"
key = "x"
mode = "factor"
distribution = { type = "uniform", low = 1.0, high = 3.0 }
)",
                                              20));
  const auto sample = en::draw(e);
  en::RunOptions options;
  options.threads = 3;
  const auto r = en::run_ensemble(e, sample, options);
  int failed = 0, computed = 0;
  for (std::int64_t k = 0; k < 20; ++k) {
    // Works out from the sample which members must fail: 0.2 times the factor passes 0.5 above
    // 2.5. The 20 strata are 0.1 wide, so 15 members stay below that and 5 lie above it.
    const bool valid = 0.2 * sample.value(k, 0) <= 0.5;
    const auto& m = r.members[static_cast<std::size_t>(k)];
    if (valid) {
      ++computed;
      EXPECT_EQ(m.status, en::MemberResult::Status::Computed) << m.error;
    } else {
      ++failed;
      EXPECT_EQ(m.status, en::MemberResult::Status::Failed);
      // The part before the first colon is the key that run_member puts in front of the model's
      // own message.
      EXPECT_NE(m.error.find("reach.WestChannel.x: [reach.WestChannel]: 'x' is"), std::string::npos)
          << m.error;
    }
  }
  // Makes sure that both branches of the loop were taken.
  EXPECT_GT(failed, 0);
  EXPECT_GT(computed, 0);
}

// With one thread the members run in order, which lets the test say exactly which ones are done.
TEST(EnsembleRun, AStopKeepsTheMembersDoneAndMarksTheRestNotRun) {
  Scratch s;
  const auto e = en::load_ensemble(s.ensemble(kLag, 10));
  const auto sample = en::draw(e);
  // Atomic because tasks read it while the callback writes it.
  std::atomic<bool> stop{false};
  en::RunOptions options;
  options.threads = 1;
  options.stop = &stop;
  options.progress = [&](std::int64_t done, std::int64_t) {
    // run_ensemble calls this after member 4 is stored and looks at the flag again before member
    // 5, so four members are done and six never begin.
    if (done == 4) stop = true;
  };
  const auto r = en::run_ensemble(e, sample, options);
  EXPECT_TRUE(r.stopped);
  for (std::size_t k = 0; k < 10; ++k) {
    EXPECT_EQ(r.members[k].status,
              k < 4 ? en::MemberResult::Status::Computed : en::MemberResult::Status::NotRun)
        << k;
  }
  const std::string out = (s.dir / "stopped.gpkg").string();
  // Members that were not run have no peaks or volumes, and writing a stopped result has to cope
  // with that.
  en::write_ensemble_geopackage(e, sample, r, out);
  EXPECT_TRUE(fs::exists(out));
}

TEST(EnsembleStatistics, QuantilesInterpolateOrderStatisticsAndTheFrequencyCurveWeighsByStormRow) {
  // h = (n - 1) p on 1, 2, 3, 4, 10: p = 0.5 -> 3; p = 0.9 -> 4 + 0.6 * 6 = 7.6; p = 0.05 -> 1 + 0.2.
  EXPECT_DOUBLE_EQ(en::quantile({10, 2, 4, 1, 3}, 0.5), 3.0);
  EXPECT_DOUBLE_EQ(en::quantile({10, 2, 4, 1, 3}, 0.9), 7.6);
  // The NaN is dropped before counting, so n is 5 and not 6: h = 4 * 0.05 = 0.2.
  EXPECT_DOUBLE_EQ(en::quantile({10, 2, 4, 1, 3, NAN}, 0.05), 1.2);
  EXPECT_TRUE(std::isnan(en::quantile({}, 0.5)));

  // Rows of weight 0.9 and 0.1; members 1, 2, 4 drew row 1 (0.3 each), member 3 row 2 (0.1).
  en::Ensemble e;
  e.storms = {{0.9, "", 0}, {0.1, "", 0}};
  en::Sample sample;
  sample.members = 4;
  // Rows are counted from 0 here, so 0 is the row of weight 0.9.
  sample.storm_row = {0, 0, 1, 0};
  en::RunResult r;
  // Member 3, alone on the rare row, has the highest peak and so must come first with the smallest
  // share.
  for (double p : {1.0, 2.0, 10.0, 3.0}) {
    en::MemberResult m;
    m.status = en::MemberResult::Status::Computed;
    m.peak = {p};
    r.members.push_back(m);
  }
  const auto curve = en::frequency_curve(e, sample, r, 0);
  ASSERT_EQ(curve.size(), 4u);
  // The shares from the top are 0.1, 0.3, 0.3, 0.3. The positions are 0.05, then 0.1 + 0.15 =
  // 0.25, 0.4 + 0.15 = 0.55 and 0.7 + 0.15 = 0.85.
  const double peaks[] = {10, 3, 2, 1}, aeps[] = {0.05, 0.25, 0.55, 0.85};
  const std::int64_t members[] = {3, 4, 2, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(curve[i].peak, peaks[i]);
    EXPECT_EQ(curve[i].member, members[i]);
    // Needs a tolerance because 0.9 / 3 and the running sum are rounded.
    EXPECT_NEAR(curve[i].aep, aeps[i], 1e-15);
  }
}

// Loads files with one mistake each and looks for the words that name it, together with the path
// of the file.
TEST(EnsembleFile, ProblemsAreNamedWithTheirPlace) {
  struct Case {
    std::string body;
    std::string fragment;
  };
  // In the matrix case each pair is possible by itself but the three are not: two values that both
  // follow the lag at 0.9 cannot run against each other at -0.9. The determinant is 1 - 1.458 -
  // 2.43 = -2.888.
  const std::vector<Case> cases = {
      {"colour = 1\n", "the ensemble file has no key 'colour'"},
      {"[[perturb]]\nname = \"a\"\nelement = \"Nowhere\"\nkey = \"k\"\nmode = \"factor\"\n"
       "distribution = { type = \"uniform\", low = 0.9, high = 1.1 }\n",
       "the model has no element 'Nowhere'"},
      {"[[perturb]]\nname = \"a\"\nelement = \"WestChannel\"\nkey = \"speed\"\nmode = \"factor\"\n"
       "distribution = { type = \"uniform\", low = 0.9, high = 1.1 }\n",
       "[reach.WestChannel] has no number or list of numbers at 'speed'"},
      {"[[perturb]]\nname = \"a\"\nkey = \"transform.lag\"\nmode = \"scale\"\n"
       "distribution = { type = \"uniform\", low = 0.9, high = 1.1 }\n",
       "mode 'scale' is not known"},
      {"[[perturb]]\nname = \"a\"\nkey = \"transform.lag\"\nmode = \"factor\"\n"
       "distribution = { type = \"uniform\", low = 1.1, high = 0.9 }\n",
       "'high' (0.900000) must be above 'low'"},
      {"[[perturb]]\nname = \"a\"\nkey = \"transform.lag\"\nmode = \"factor\"\n"
       "distribution = { type = \"gamma\", shape = 2 }\n",
       "type 'gamma' is not known"},
      {std::string(kLag) +
           "[[perturb]]\nname = \"b\"\nelement = \"WestChannel\"\nkey = \"k\"\nmode = \"offset\"\n"
           "distribution = { type = \"normal\", mean = 0, sd = 0.1 }\n"
           "[[perturb]]\nname = \"c\"\nelement = \"WestChannel\"\nkey = \"x\"\nmode = \"offset\"\n"
           "distribution = { type = \"normal\", mean = 0, sd = 0.01 }\n"
           "[correlation]\nnames = [\"lag\", \"b\", \"c\"]\n"
           "matrix = [[1.0, 0.9, 0.9], [0.9, 1.0, -0.9], [0.9, -0.9, 1.0]]\n",
       "the matrix is not positive definite"},
      {std::string(kLag) +
           "[correlation]\nnames = [\"lag\", \"nothing\"]\nmatrix = [[1.0, 0.5], [0.5, 1.0]]\n",
       "'nothing' is not a sampled value"},
      {"[results]\nhydrographs = [\"Nowhere\"]\n", "'hydrographs': the model has no element 'Nowhere'"},
  };
  Scratch s;
  for (const auto& c : cases) {
    const std::string path = s.ensemble(c.body);
    try {
      (void)en::load_ensemble(path);
      // Reached only when the file loads without complaint, which would otherwise pass unseen. An
      // exception of another type is not caught and fails the test too.
      ADD_FAILURE() << "no problem reported for:\n" << c.body;
    } catch (const en::ModelError& e) {
      // All messages are joined, so the check depends neither on their number nor on their order.
      std::string all;
      for (const auto& d : e.diagnostics()) all += d.text() + "\n";
      EXPECT_NE(all.find(c.fragment), std::string::npos) << all;
      // The colon after the path shows that a place in the file follows, not just the file's name.
      EXPECT_NE(all.find(path + ":"), std::string::npos) << all;
    }
  }
}
