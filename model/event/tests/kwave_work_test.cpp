// The up-front work estimate of the kinematic-wave transform's planes, and the refusal of a subbasin whose
// planes would take more than the limit, before any routing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "event/event.hpp"

namespace ev = quorvale::event;
namespace fs = std::filesystem;

namespace {

class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/qv-event-kwave-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
  }

 private:
  fs::path path_;
};

// A plane 100 m long, slope 0.5, roughness 0.01, under a steady 5 mm every 5 minutes: the rising limb
// travels the plane within one distance step, so the grid has `minimum_steps` distance steps, and the time
// step is the Courant step dx / c of the depth of one interval's excess, y = 0.005 m:
//   alpha = sqrt(0.5) / 0.01 = 70.71, c = 5/3 alpha y^(2/3), dx = 100 / minimum_steps.
// The router makes room for max(2.5 n, 1.5 n dt / (dx / c) + 1.5) steps of its distance nodes.
struct Hand {
  double nodes, steps;
};
Hand by_hand(double minimum_steps, std::size_t ordinates, double planes) {
  const double alpha = std::sqrt(0.5) / 0.01;
  const double celerity = 5.0 / 3.0 * alpha * std::pow(0.005, 2.0 / 3.0);
  const double courant = (100.0 / minimum_steps) / celerity;
  const double n = static_cast<double>(ordinates);
  return {planes * (minimum_steps + 1.0),
          std::max(std::floor(2.5 * n), std::floor(1.5 * n * 300.0 / courant + 1.5))};
}

ev::Transform steep_transform(double minimum_steps, double share_1, double share_2) {
  ev::Transform tr;
  tr.method = ev::Transform::Method::KinematicWave;
  for (int p = 0; p < 2; ++p) {
    tr.planes[p].length = 100.0;
    tr.planes[p].slope = 0.5;
    tr.planes[p].roughness = 0.01;
    tr.planes[p].minimum_steps = minimum_steps;
  }
  tr.planes[0].share = share_1;
  tr.planes[1].share = share_2;
  return tr;
}

// A run of `days` days at 5 minutes under the steady rain, on one subbasin with the steep plane.
std::string steady_rain_model(const Scratch& dir, int days, double minimum_steps) {
  std::string csv = "time,depth\n";
  for (int k = 0; k <= days * 288; ++k) {
    char row[64];
    std::snprintf(row, sizeof row, "2024-01-%02dT%02d:%02d:00,5\n", 1 + k / 288, (k % 288) / 12,
                  (k % 12) * 5);
    csv += row;
  }
  dir.write("rain.csv", csv);
  char end[32];
  std::snprintf(end, sizeof end, "2024-01-%02dT00:00:00", 1 + days);
  return std::string(R"(format_version = 1
[control]
name = "t"
units = "SI"
start = 2024-01-01T00:00:00
end = )") +
         end + R"(
interval_minutes = 5

[storm.rain]
kind = "observed"
csv = "rain.csv"
column = "depth"

[subbasin.Steep]
area = 2.0
storm = "rain"
loss = { method = "initial-constant", initial_loss = 0.0, constant_rate = 0.0 }

[subbasin.Steep.transform]
method = "kinematic-wave"
planes = [ { length = 100.0, slope = 0.5, roughness = 0.01, share = 100.0, minimum_steps = )" +
         std::to_string(minimum_steps) + R"( } ]
channels = [ { length = 2400.0, slope = 0.008, roughness = 0.035, width = 2.0, side_slope = 1.5 } ]
)";
}

std::string two_digits(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2g", v);
  return text;
}

}  // namespace

TEST(EventKinematicWork, EstimateIsTheGridTimesTheRoomForSteps) {
  struct Case {
    double minimum_steps, share_1, share_2, planes_routed;
    std::size_t ordinates;
  } cases[] = {
      {200.0, 100.0, 0.0, 1.0, 1153},  // one plane; plane 2 has no share and is not routed
      {200.0, 100.0, 0.0, 1.0, 2305},  // twice the record: twice the steps
      {50.0, 100.0, 0.0, 1.0, 1153},   // a quarter of the nodes, four times the Courant step
      {200.0, 60.0, 40.0, 2.0, 1153},  // both planes routed, the same grid on each
      {200.0, 99.8, 0.2, 1.0, 1153},   // plane 1 above 99.5 percent is routed alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("minimum_steps " + std::to_string(c.minimum_steps) + ", shares " +
                 std::to_string(c.share_1) + "/" + std::to_string(c.share_2) + ", " +
                 std::to_string(c.ordinates) + " ordinates");
    const std::vector<double> excess(c.ordinates, 5.0);
    const ev::KinematicPlaneWork w =
        ev::estimate_kinematic_plane_work(steep_transform(c.minimum_steps, c.share_1, c.share_2), 5, excess);
    const Hand h = by_hand(c.minimum_steps, c.ordinates, c.planes_routed);
    EXPECT_EQ(w.nodes, h.nodes);
    EXPECT_NEAR(w.steps, h.steps, 1e-6 * h.steps + 1.0);
    EXPECT_NEAR(w.node_steps, h.nodes * h.steps, 1e-6 * h.nodes * h.steps + h.nodes);
  }
  // Other transforms have no planes to route.
  ev::Transform scs;
  EXPECT_EQ(ev::estimate_kinematic_plane_work(scs, 5, std::vector<double>(100, 5.0)).node_steps, 0.0);
}

// Eight days of steady rain on the steep plane with 200 distance steps: about 1.4e9 node-steps by hand,
// over the limit, so the subbasin fails with the estimate and the keys to change, and nothing is routed.
// Two days of the same are under it and are computed as usual.
TEST(EventKinematicWork, SubbasinOverTheLimitIsRefusedWithTheKeysToChange) {
  Scratch dir;
  const Hand over = by_hand(200.0, 8 * 288 + 1, 1.0);
  ASSERT_GT(over.nodes * over.steps, ev::kMostKinematicPlaneNodeSteps);
  const ev::Model model = ev::parse_model(steady_rain_model(dir, 8, 200.0), (dir.path() / "m.toml").string());
  const ev::RunResult run = ev::run_model(model);
  ASSERT_EQ(run.elements.size(), 1u);
  const ev::ElementResult& steep = run.elements[0];
  EXPECT_EQ(steep.status, ev::ElementResult::Status::Failed);
  EXPECT_EQ(steep.find("outflow"), nullptr);
  for (const std::string& part :
       {"kinematic-wave planes would take about " + two_digits(over.nodes * over.steps) + " node-steps",
        std::string("201 distance nodes"), "up to " + two_digits(over.steps) + " time steps",
        "more than the limit of " + two_digits(ev::kMostKinematicPlaneNodeSteps), std::string("'length'"),
        std::string("'slope'"), std::string("'roughness'"), std::string("'minimum_steps'"),
        std::string("[control] start to end")}) {
    EXPECT_NE(steep.error.find(part), std::string::npos) << "'" << part << "' not in: " << steep.error;
  }

  const Hand under = by_hand(20.0, 2 * 288 + 1, 1.0);
  ASSERT_LT(under.nodes * under.steps, ev::kMostKinematicPlaneNodeSteps);
  const ev::Model accepted =
      ev::parse_model(steady_rain_model(dir, 2, 20.0), (dir.path() / "m.toml").string());
  const ev::RunResult ok = ev::run_model(accepted);
  ASSERT_FALSE(ok.any_failed()) << ok.elements[0].error;
  const ev::Quantity* outflow = ok.elements[0].find("outflow");
  ASSERT_NE(outflow, nullptr);
  // Steady rain on 2 km²: the outflow approaches 5 mm per 5 minutes over the area, 33.3 m³/s.
  EXPECT_NEAR(outflow->values.back(), 0.005 * 2.0e6 / 300.0, 0.5);
}
