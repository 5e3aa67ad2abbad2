// Fuzz targets of the channel hydraulics: eight-point conveyance, flow and depth, circle and trapezoid depth,
// reservoir capacity. Sections are either arbitrary or plausible (stations moving one way, finite positive
// slopes, roughness and flows); for plausible inputs a depth routine that reports nothing must return
// finite results.
#include <cmath>

#include "harness.hpp"

namespace {

constexpr int32_t status_of(int32_t routine, int32_t message, int32_t severity) {
  return routine * 512 + message * 8 + severity;
}

bool finite(double a, double b, double c, double d) {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// An eight-point section: arbitrary values, or stations running one way (equal steps allowed) with
// elevations and roughness of ordinary magnitudes. Returns true for the plausible kind.
bool fill_section(qvfuzz::Input& in, double* x, double* y, double* n) {
  const bool plausible = in.byte() % 3 != 0;
  if (plausible) {
    const double direction = in.byte() & 1 ? 1.0 : -1.0;
    double station = in.positive(1000.0);
    for (int j = 0; j < 8; ++j) {
      station += direction * (in.byte() % 5 == 0 ? 0.0 : in.positive(200.0));
      x[j] = station;
      y[j] = 100.0 + in.positive(30.0);
    }
    for (int i = 0; i < 3; ++i) n[i] = in.byte() % 9 == 0 ? 0.0 : 0.005 + in.positive(0.2);
  } else {
    for (int j = 0; j < 8; ++j) x[j] = in.real();
    for (int j = 0; j < 8; ++j) y[j] = in.real();
    for (int i = 0; i < 3; ++i) n[i] = in.real();
  }
  return plausible;
}

// Area, conveyance, width, flow, depth and celerity of a section with finite data: finite, and all but
// the celerity not negative (signed counts the outputs the sign test takes, from the first).
void check_section_outputs(const char* target, bool finite_inputs, int32_t status, const double* outputs,
                           int32_t n, int32_t signed_count) {
  if (!finite_inputs || qvfuzz::is_error(status)) return;
  qvfuzz::expect_finite(target, "section output not finite", outputs, n);
  qvfuzz::expect_not_negative(target, "negative section output", outputs, signed_count);
}

}  // namespace

QV_FUZZ_TARGET(conveyance_8point) {
  qvfuzz::Buffer<double> x(8), y(8), n(3), area(1), conveyance(1), width(1);
  const bool plausible = fill_section(in, x.data(), y.data(), n.data());
  const double w = plausible ? 95.0 + in.positive(50.0) : in.real();
  qvfuzz::TextBuffer message(in.count(160));
  qvfuzz::Buffer<int32_t> status(1);
  CONVEYANCE8POINT(&w, x.data(), y.data(), n.data(), area.data(), conveyance.data(), width.data(),
                   status.data(), message.data(), message.length());
  for (auto* b : {&x, &y, &n, &area, &conveyance, &width}) b->check();
  status.check();
  message.check();
  const int32_t s = status.data()[0];
  if (s != 0 && s != status_of(24, 11, 4) && s != status_of(24, 12, 4)) std::abort();
  qvfuzz::FiniteInputs inputs;
  inputs(w)(x.data(), 8)(y.data(), 8)(n.data(), 3);
  const double outs[] = {area.data()[0], conveyance.data()[0], width.data()[0]};
  check_section_outputs("conveyance_8point", inputs.all(), s, outs, 3, 3);
}

QV_FUZZ_TARGET(channel_flow_8point) {
  qvfuzz::Buffer<double> x(8), y(8), n(3), out(4);
  const bool plausible = fill_section(in, x.data(), y.data(), n.data());
  const double slope = plausible ? in.positive(0.05) : in.real();
  const double depth = plausible ? in.positive(40.0) : in.real();
  qvfuzz::TextBuffer message(in.count(160));
  qvfuzz::Buffer<int32_t> status(1);
  double* o = out.data();
  CHANNELFLOW8POINT(&slope, x.data(), y.data(), n.data(), &depth, &o[0], &o[1], &o[2], &o[3], status.data(),
                    message.data(), message.length());
  for (auto* b : {&x, &y, &n, &out}) b->check();
  status.check();
  message.check();
  const int32_t s = status.data()[0];
  if (s != 0 && s != status_of(23, 13, 4) && s != status_of(24, 11, 4) && s != status_of(24, 12, 4))
    std::abort();
  if (plausible && s == 0 && !finite(o[0], o[1], o[2], o[3])) std::abort();
  qvfuzz::FiniteInputs inputs;
  inputs(slope)(depth)(x.data(), 8)(y.data(), 8)(n.data(), 3);
  // Excluded from the sign test: the celerity dQ/dA of an eight-point section. The subsections' conveyances
  // need not grow with stage in an irregular section (a wetted perimeter that grows faster than the area,
  // an invert outside the main channel), so the difference quotient of the method may fall below zero.
  check_section_outputs("channel_flow_8point", inputs.all(), s, o, 4, 3);
}

QV_FUZZ_TARGET(channel_depth_8point) {
  qvfuzz::Buffer<double> x(8), y(8), n(3), out(4);
  const bool plausible = fill_section(in, x.data(), y.data(), n.data());
  const double slope = plausible ? 1e-6 + in.positive(0.05) : in.real();
  const double flow = plausible ? in.positive(1e4) : in.real();
  const double estimate = in.byte() & 1 ? 0.0 : (plausible ? in.positive(30.0) : in.real());
  qvfuzz::TextBuffer message(in.count(160));
  qvfuzz::Buffer<int32_t> status(1);
  double* o = out.data();
  CHANNELDEPTH8POINT(&slope, x.data(), y.data(), n.data(), &flow, &estimate, &o[0], &o[1], &o[2], &o[3],
                     status.data(), message.data(), message.length());
  for (auto* b : {&x, &y, &n, &out}) b->check();
  status.check();
  message.check();
  const int32_t s = status.data()[0];
  if (s != 0 && s != status_of(20, 1, 2) && s != status_of(20, 11, 4) && s != status_of(20, 13, 4) &&
      s != status_of(24, 12, 4)) {
    std::abort();
  }
  if (plausible && s == 0 && !finite(o[0], o[1], o[2], o[3])) std::abort();
  qvfuzz::FiniteInputs inputs;
  inputs(slope)(flow)(estimate)(x.data(), 8)(y.data(), 8)(n.data(), 3);
  // The celerity as for CHANNELFLOW8POINT.
  check_section_outputs("channel_depth_8point", inputs.all(), s, o, 4, 3);
}

QV_FUZZ_TARGET(channel_depth_circle) {
  const bool plausible = in.byte() % 3 != 0;
  const double slope = plausible ? in.positive(0.05) : in.real();
  const double n = plausible ? in.positive(0.05) : in.real();
  const double diameter = plausible ? in.positive(6.0) : in.real();
  const double flow = plausible ? in.positive(200.0) : in.real();
  qvfuzz::Buffer<double> out(4);
  qvfuzz::TextBuffer message(in.count(160));
  qvfuzz::Buffer<int32_t> status(1);
  double* o = out.data();
  CHANNELDEPTHCIRCLE(&slope, &n, &diameter, &flow, &o[0], &o[1], &o[2], &o[3], status.data(), message.data(),
                     message.length());
  out.check();
  status.check();
  message.check();
  const int32_t s = status.data()[0];
  if (s != 0 && s != status_of(21, 1, 2) && s != status_of(21, 2, 2) && s != status_of(21, 11, 4) &&
      s != status_of(21, 12, 4) && s != status_of(21, 13, 4)) {
    std::abort();
  }
  if (plausible && s == 0 && !finite(o[0], o[1], o[2], o[3])) std::abort();
  qvfuzz::FiniteInputs inputs;
  inputs(slope)(n)(diameter)(flow);
  check_section_outputs("channel_depth_circle", inputs.all(), s, o, 4, 4);
}

QV_FUZZ_TARGET(channel_depth_prism) {
  const bool plausible = in.byte() % 3 != 0;
  const double slope = plausible ? in.positive(0.05) : in.real();
  const double n = plausible ? in.positive(0.1) : in.real();
  const double bottom = plausible ? in.positive(100.0) : in.real();
  const double side = plausible ? in.positive(5.0) : in.real();
  const double flow = plausible ? in.positive(5000.0) : in.real();
  const double estimate = in.byte() & 1 ? 0.0 : (plausible ? in.positive(20.0) : in.real());
  qvfuzz::Buffer<double> out(4);
  qvfuzz::TextBuffer message(in.count(160));
  qvfuzz::Buffer<int32_t> status(1);
  double* o = out.data();
  CHANNELDEPTHPRISM(&slope, &n, &bottom, &side, &flow, &estimate, &o[0], &o[1], &o[2], &o[3], status.data(),
                    message.data(), message.length());
  out.check();
  status.check();
  message.check();
  const int32_t s = status.data()[0];
  if (s != 0 && s != status_of(22, 1, 2) && s != status_of(22, 11, 4) && s != status_of(22, 12, 4) &&
      s != status_of(22, 13, 4) && s != status_of(22, 14, 4)) {
    std::abort();
  }
  if (plausible && s == 0 && !finite(o[0], o[1], o[2], o[3])) std::abort();
  // The area and conveyance go as the third power of these inputs: held below 1e30, where they cannot
  // overflow (the routine has no message for an overflow).
  qvfuzz::FiniteInputs inputs(1e30);
  inputs(slope)(n)(bottom)(side)(flow)(estimate);
  // Excluded: a section with no positive bottom width and no positive side slope. The rectangle without
  // width is message 14 (a status allowed above; hydraulics.ChannelDepthPrism.RejectsARectangleWithoutWidth
  // tests it); a negative side slope has no cross-section that the routine refuses by a message of its own.
  // A negative bottom width with a side slope keeps the finite part of the oracle.
  if (!(bottom > 0.0) && !(side > 0.0)) return;
  if (bottom >= 0.0) {
    check_section_outputs("channel_depth_prism", inputs.all(), s, o, 4, 4);
  } else if (inputs.all() && !qvfuzz::is_error(s)) {
    qvfuzz::expect_finite("channel_depth_prism", "section output not finite", o, 4);
  }
}

QV_FUZZ_TARGET(reservoir_capacity) {
  const int32_t count = in.count(256);
  qvfuzz::Buffer<double> elevations(count, &in), areas(count, &in), capacities(count);
  qvfuzz::TextBuffer message(in.count(160));
  qvfuzz::Buffer<int32_t> status(1);
  RESERVOIRCAPACITY(&count, elevations.data(), areas.data(), capacities.data(), status.data(), message.data(),
                    message.length());
  elevations.check();
  areas.check();
  capacities.check();
  status.check();
  message.check();
  const int32_t s = status.data()[0];
  if (s != 0 && s != status_of(32, 11, 0) && s != status_of(32, 11, 4)) std::abort();
  // Excluded: message 11 with severity 0 is the negative-area report the routine's description states (the
  // capacities from there on are undefined by design), so it counts as a failure for the oracle. Capacities
  // are held to elevations and areas below 1e100, whose frustum volumes cannot overflow.
  qvfuzz::FiniteInputs inputs(1e100);
  inputs(elevations.data(), count)(areas.data(), count);
  if (!inputs.all() || s != 0) return;
  qvfuzz::expect_finite("reservoir_capacity", "capacity not finite", capacities.data(), count);
  bool rising = true;
  for (int32_t i = 1; i < count; ++i) rising = rising && elevations.data()[i] >= elevations.data()[i - 1];
  if (rising)
    qvfuzz::expect_not_negative("reservoir_capacity", "negative capacity", capacities.data(), count);
}
