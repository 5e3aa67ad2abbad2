// The hydrograph plot, read back from its pixels: the precipitation bars of an element are the
// area-weighted depth over the subbasins draining to it, small depths are drawn too, and the default plot
// draws exactly the outlets.
#include "event/plot.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <QString>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "event/event.hpp"

namespace ev = quorvale::event;
namespace fs = std::filesystem;

namespace {

struct Folder {
  fs::path dir;
  Folder() {
    dir = fs::temp_directory_path() / ("qvm-event-plot-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Folder() { fs::remove_all(dir); }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
};

// Hourly depths at 01:00 to 08:00, as a gauge file.
std::string gauge(const std::vector<double>& depths) {
  std::string text = "time,depth\n2024-06-01T00:00:00,0\n";
  for (std::size_t h = 0; h < depths.size(); ++h)
    text += "2024-06-01T0" + std::to_string(h + 1) + ":00:00," + std::to_string(depths[h]) + "\n";
  return text;
}

// Subbasins A (1 km2) and B (3 km2), each under a gauge of its own, drain to the junction J.
ev::Model two_subbasins(Folder& f, const std::vector<double>& a, const std::vector<double>& b) {
  f.write("a.csv", gauge(a));
  f.write("b.csv", gauge(b));
  const std::string subbasin_tail =
      "downstream = \"J\"\nloss = { method = \"initial-constant\", initial_loss = 0.0, constant_rate = 0.0 "
      "}\n"
      "transform = { method = \"unit-hydrograph\", ordinates = [0.0, 0.5, 0.5] }\n";
  const std::string text =
      "format_version = 1\n[control]\nname = \"plot\"\nunits = \"SI\"\nstart = 2024-06-01T00:00:00\n"
      "end = 2024-06-01T12:00:00\ninterval_minutes = 60\n"
      "[storm.a]\nkind = \"observed\"\ncsv = \"a.csv\"\ncolumn = \"depth\"\n"
      "[storm.b]\nkind = \"observed\"\ncsv = \"b.csv\"\ncolumn = \"depth\"\n"
      "[subbasin.A]\narea = 1.0\nstorm = \"a\"\n" +
      subbasin_tail + "[subbasin.B]\narea = 3.0\nstorm = \"b\"\n" + subbasin_tail + "[junction.J]\n";
  return ev::parse_model(text, f.path("model.toml"));
}

// Pixels of the first element's bars: its colour lightened and laid half-transparent over the white chart,
// clearly blue and light (the outflow line of the same colour is dark).
bool bar_pixel(QRgb p) {
  return qBlue(p) > 200 && qRed(p) < 190 && qGreen(p) < 190 && qBlue(p) - qRed(p) > 40;
}

// The length in pixels of the bars in each column of the upper half of the image (where they hang).
std::vector<int> bar_lengths(const std::string& png) {
  QImage image;
  EXPECT_TRUE(image.load(QString::fromStdString(png)));
  std::vector<int> lengths(static_cast<std::size_t>(image.width()), 0);
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < image.height() / 2; ++y)
      lengths[static_cast<std::size_t>(x)] += bar_pixel(image.pixel(x, y));
  return lengths;
}

// The most frequent lengths of bar columns, longest first (columns of one bar share a length).
std::vector<int> plateaus(const std::vector<int>& lengths) {
  std::map<int, int> count;
  for (int l : lengths)
    if (l > 3) ++count[l];
  std::vector<std::pair<int, int>> by_count(count.begin(), count.end());
  std::sort(by_count.begin(), by_count.end(), [](auto a, auto b) { return a.second > b.second; });
  std::vector<int> top;
  for (std::size_t i = 0; i < by_count.size() && i < 2; ++i) top.push_back(by_count[i].first);
  std::sort(top.rbegin(), top.rend());
  return top;
}

TEST(EventPlot, BarsAreTheAreaWeightedDepth) {
  if (!ev::plot_available()) GTEST_SKIP() << "this build has no Qt Charts";
  // At 03:00, 10 mm on A and 2 mm on B: (10 x 1 + 2 x 3) / 4 = 4 mm over J. At 06:00, 12 mm on B alone:
  // 12 x 3 / 4 = 9 mm. J's bars are 4 to 9 in length (an unweighted mean would draw 3 and 3).
  Folder f;
  const ev::Model model = two_subbasins(f, {0, 0, 10, 0, 0, 0, 0, 0}, {0, 0, 2, 0, 0, 12, 0, 0});
  const ev::RunResult result = ev::run_model(model);
  ASSERT_FALSE(result.any_failed());
  ev::PlotOptions options;
  options.elements = {"J"};
  ev::write_plot(model, result, options, f.path("j.png"));
  const std::vector<int> top = plateaus(bar_lengths(f.path("j.png")));
  ASSERT_EQ(top.size(), 2u) << "two bars of different depth";
  EXPECT_NEAR(static_cast<double>(top[1]) / top[0], 4.0 / 9.0, 0.05)
      << top[0] << " and " << top[1] << " pixels";
}

TEST(EventPlot, SmallDepthsAreDrawn) {
  if (!ev::plot_available()) GTEST_SKIP() << "this build has no Qt Charts";
  // A hundredth of a millimetre is still rain: drawn as a bar (the rain axis follows the largest depth).
  Folder f;
  const ev::Model model = two_subbasins(f, {0, 0.01, 0, 0, 0, 0, 0, 0}, {0, 0.01, 0, 0, 0, 0, 0, 0});
  const ev::RunResult result = ev::run_model(model);
  ASSERT_FALSE(result.any_failed());
  ev::write_plot(model, result, {}, f.path("small.png"));
  const std::vector<int> lengths = bar_lengths(f.path("small.png"));
  EXPECT_GT(*std::max_element(lengths.begin(), lengths.end()), 20);
  // No rain at all: no bars.
  const ev::Model dry = two_subbasins(f, std::vector<double>(8, 0.0), std::vector<double>(8, 0.0));
  ev::write_plot(dry, ev::run_model(dry), {}, f.path("dry.png"));
  const std::vector<int> none = bar_lengths(f.path("dry.png"));
  EXPECT_LE(*std::max_element(none.begin(), none.end()), 3);
}

TEST(EventPlot, TheDefaultPlotIsTheOutlets) {
  if (!ev::plot_available()) GTEST_SKIP() << "this build has no Qt Charts";
  Folder f;
  const ev::Model parsed = two_subbasins(f, {0, 3, 5, 0, 0, 0, 0, 0}, {0, 0, 2, 4, 0, 0, 0, 0});
  // A copy holds its elements in storage of exactly their number: a look past the last one is a read
  // outside the allocation, which the sanitizer build reports.
  const ev::Model model = parsed;
  ASSERT_EQ(model.elements.capacity(), model.elements.size());
  const ev::RunResult result = ev::run_model(model);
  ev::write_plot(model, result, {}, f.path("default.png"));
  ev::PlotOptions outlets;
  outlets.elements = {"J"};
  ev::write_plot(model, result, outlets, f.path("outlets.png"));
  QImage a, b;
  ASSERT_TRUE(a.load(QString::fromStdString(f.path("default.png"))));
  ASSERT_TRUE(b.load(QString::fromStdString(f.path("outlets.png"))));
  EXPECT_TRUE(a == b) << "the default plot draws the one outlet, J, and nothing else";
}

}  // namespace
