// The hydrograph plot of a run, drawn with Qt Charts without a display and saved as PNG.
#pragma once

#include <string>
#include <vector>

#include "event/event.hpp"

namespace quorvale::event {

struct PlotOptions {
  std::vector<std::string> elements;  // the elements to draw; empty: every outlet
  int width = 1400;
  int height = 800;
};

// Draws the outflow of each element (and its observed flow, dashed) with the precipitation that falls on
// its drainage area as inverted bars on a second axis above. Throws std::runtime_error on failure.
void write_plot(const Model& model, const RunResult& result, const PlotOptions& options,
                const std::string& path);

// False when this build has no Qt Charts.
bool plot_available() noexcept;

}  // namespace quorvale::event
