// Reading and writing against routing on the Lower Colorado network (National Water Model files): the
// route-link table, the 28 hourly channel files, Muskingum routing of the 11,248 links in memory, and the
// writing of the routed flows. Prints the medians of five runs and the ratio (reading + writing) / routing.
//
//   qv_nwm_bench [DATA_DIR]   (default ../shared/data/lower-colorado-tx)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "network.hpp"
#include "network_io.hpp"
#include "nwm_io.hpp"

namespace net = quorvale::model::network;

namespace {

double median_seconds(const std::function<void()>& f, int runs = 5) {
  std::vector<double> t;
  for (int k = 0; k < runs; ++k) {
    const auto began = std::chrono::steady_clock::now();
    f();
    t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path data = argc > 1 ? argv[1] : "../shared/data/lower-colorado-tx";
  if (!std::filesystem::exists(data / "domain" / "RouteLink.nc")) {
    std::printf("qv_nwm_bench: skipped: %s/domain/RouteLink.nc is absent\n", data.c_str());
    return 0;
  }
  const auto route_link = (data / "domain" / "RouteLink.nc").string();
  const auto files = net::channel_files((data / "channel_forcing").string());
  const auto times = net::channel_times(files);
  net::TimeAxis axis{times.front() - 3600, 60, files.size() + 1};

  std::optional<net::Network> network;
  const double read_network =
      median_seconds([&] { network.emplace(net::read_route_link(route_link, net::Method::muskingum)); });
  std::unique_ptr<net::LateralSource> lateral;
  const double read_lateral = median_seconds([&] {
    lateral = net::open_channel_lateral(net::channel_files((data / "channel_forcing").string()), *network,
                                        axis, net::LateralTiming::hold, nullptr);
  });
  // The same reading in this process only, for the ratio of the parallel reading to it.
  ::setenv("QUORVALE_READ_PROCESSES", "1", 1);
  const double read_serial = median_seconds([&] {
    lateral = net::open_channel_lateral(net::channel_files((data / "channel_forcing").string()), *network,
                                        axis, net::LateralTiming::hold, nullptr);
  });
  ::unsetenv("QUORVALE_READ_PROCESSES");
  net::RouteOptions o;
  o.method = net::Method::muskingum;
  o.steps = axis.steps;
  o.chunk_steps = axis.steps;
  std::vector<double> flow(network->size() * axis.steps);
  const double route = median_seconds([&] {
    net::ArraySink sink(flow, axis.steps);
    net::route(*network, *lateral, sink, o);
  });
  const auto out = (std::filesystem::temp_directory_path() / "qv_nwm_bench.nc").string();
  const double write = median_seconds([&] {
    net::NetcdfSink sink(out, *network, axis, axis.steps, o.method);
    sink.begin_chunk(0, axis.steps);
    for (std::size_t r = 0; r < network->size(); ++r)
      sink.reach_done(r, 0, std::span<const double>(flow.data() + r * axis.steps, axis.steps));
    sink.chunk_done(0, axis.steps);
    sink.finish();
  });
  std::filesystem::remove(out);
  std::printf("links %zu, ordinates %zu, channel files %zu\n", network->size(), axis.steps, files.size());
  std::printf("read RouteLink     %8.4f s\n", read_network);
  std::printf("read CHRTOUT       %8.4f s (in one process: %.4f s)\n", read_lateral, read_serial);
  std::printf("route (Muskingum)  %8.4f s\n", route);
  std::printf("write flows        %8.4f s\n", write);
  std::printf("(read + write) / route = %.1f (goal: at most 2)\n",
              (read_network + read_lateral + write) / route);
  return 0;
}
