/*
 * Serves builds without Qt Charts: availability is reported as false, and a request to write a
 * plot ends in an exception naming the remedy.
 */
#include <stdexcept>

#include "event/plot.hpp"

namespace quorvale::event {

void write_plot(const Model&, const RunResult&, const PlotOptions&, const std::string& path) {
  throw std::runtime_error(path +
                           ": this build of quorvale has no Qt Charts, so it cannot draw plots; "
                           "install qt6-charts-dev and rebuild.");
}

bool plot_available() noexcept {
  return false;
}

}  // namespace quorvale::event
