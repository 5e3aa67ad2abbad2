// The computation of one storm and of one element: the core's routines called in the order that
// docs/model-file.md ("How an element is computed") states, so that a run can be checked by calling them by
// hand. Every routine reports into a status code and a message; a warning (severity 2) is kept with the
// element, an error (severity 4) ends the element.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "event/event.hpp"
#include "frame/frame.hpp"
#include "kwave/kwave.hpp"
#include "losses/losses.hpp"
#include "routing/routing.hpp"
#include "storms/storms.hpp"
#include "tables/tables.hpp"
#include "unitgraph/unitgraph.hpp"

#if __has_include("gof/gof.hpp") && defined(QUORVALE_EVENT_HAS_GOF)
#include "gof/gof.hpp"
#define QUORVALE_EVENT_GOF 1
#endif

namespace quorvale::event {

namespace {

constexpr std::int32_t kMessageLength = 512;
// Unit hydrographs longer than this are refused instead of asking for the memory.
constexpr std::int32_t kMostUnitHydrographOrdinates = 1 << 22;

// Collects what the routines of one element report.
struct Reports {
  // References into the result being built, so warnings and errors land there directly. The result
  // must outlive this object.
  std::vector<std::string>& warnings;
  std::string& error;
  // One buffer for all the calls of an element; take has to read it before the next routine writes
  // its own text.
  char message[kMessageLength];

  // Passed along with the status in a routine's call, so that the message and the code read by
  // take come from the same call.
  Text text() { return Text(message, kMessageLength); }

  // Reads a status code: records a warning or the error; true when the element may go on.
  bool take(std::int32_t status_code) {
    // Status 0 means nothing to report; the buffer is then not looked at.
    if (status_code == 0) return true;
    char name_buffer[ROUTINE_NAME_LENGTH];
    std::int32_t message_number = 0, severity = 0;
    DECODEERRORCODE(status_code, Text(name_buffer, ROUTINE_NAME_LENGTH), message_number, severity);
    // The routines fill fixed-length texts, so the padding at the end is cut off before joining.
    std::string routine(name_buffer, trimmed_size(std::string_view(name_buffer, ROUTINE_NAME_LENGTH)));
    std::string body(message, trimmed_size(std::string_view(message, kMessageLength)));
    for (char& c : body) {
      // The C interface joins reports with newlines, so a report has to stay on one line itself.
      if (c == '\n') c = ' ';
    }
    std::string line = routine + " (message " + std::to_string(message_number) + "): " + body;
    // An error replaces the text in error and ends the element; anything milder is appended to the
    // warnings and lets it go on.
    if (severity >= SEVERITY_ERROR) {
      error = line;
      return false;
    }
    warnings.push_back(line);
    return true;
  }
};

// The times at which ordinates stand, in minutes from the start: with an interval of 15 they are
// 0, 15, 30 and so on.
std::vector<double> run_minutes(const Control& c) {
  std::vector<double> t(c.ordinate_count);
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<double>(i) * c.interval_minutes;
  return t;
}

// Initial abstraction of the curve-number method when the file gives none: 0.2 S, S = 25400 / CN - 254 mm.
double default_initial_abstraction(double curve_number) {
  // For a curve number of 80, S is 317.5 - 254 = 63.5 mm and the abstraction 12.7 mm; for 100 it
  // is 0. The curve number must not be 0.
  return 0.2 * (25400.0 / curve_number - 254.0);
}

// Fills uh with the ordinates for one interval of excess. Clark, SCS and Snyder go through two
// rounds: the first estimates the length, the second computes into an array sized from it.
// Ordinates from the file are taken as they are. False means the element cannot go on.
bool unit_hydrograph(const Element& e, std::int32_t dt, const char* unit_word, Reports& reports,
                     std::vector<double>& uh) {
  const Transform& tr = e.transform;
  std::int32_t length = 0, status = 0, count = 0;
  switch (tr.method) {
    case Transform::Method::Clark:
      UNITGRAPHSIZE(dt, "CLARK", tr.time_of_concentration, tr.storage_coefficient, length, status,
                    reports.text());
      break;
    case Transform::Method::SCS:
      UNITGRAPHSIZE(dt, "SCS", tr.lag, 0.0, length, status, reports.text());
      break;
    case Transform::Method::Snyder:
      UNITGRAPHSIZE(dt, "SNYDER", tr.lag, tr.peaking, length, status, reports.text());
      break;
    case Transform::Method::UnitHydrograph: {
      uh = tr.ordinates;
      // The ordinates are the runoff of 1 mm of excess; what they hold is their sum times the interval over
      // the area. Rounded ordinates are off by a little (the example's hold 0.987 mm); more than 1.5 percent is worth a word.
      double sum = 0.0;
      for (double o : uh) sum += o;
      // The sum in m3/s times the seconds of an interval is a volume in m³, and 1 mm over 1 km² is
      // 1000 m³. For 10 km² at 60 minutes, ordinates summing to 2.78 m3/s hold about 1 mm.
      const double held = sum * dt * 60.0 / (e.area * 1000.0);  // mm
      if (std::abs(held - 1.0) > 0.015) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "the unit hydrograph's ordinates hold %.3g %s of runoff over the subbasin, not 1 %s; "
                      "scale them so that they hold 1 %s",
                      held, unit_word, unit_word, unit_word);
        // Only a warning: the ordinates are used unscaled, so the runoff volume is off by the same
        // factor.
        reports.warnings.push_back(text);
      }
      return true;
    }
    case Transform::Method::KinematicWave:
      // compute_subbasin sends this method to kinematic_transform and does not come here with it.
      return false;
  }
  if (!reports.take(status)) return false;
  // A quarter of the limit, 1,048,576, because the Snyder array below takes four times the
  // estimate. This also keeps that product within 32 bits.
  if (length > kMostUnitHydrographOrdinates / 4 || length < 1) {
    reports.error = "the unit hydrograph would need " + std::to_string(length) +
                    " ordinates; check the transform's times against the interval";
    return false;
  }
  // Room beyond the estimate: one ordinate for SCS (its estimate is one short by design), two for Clark (the
  // closing zero), and four times the estimate for Snyder, whose fitted Clark parameters can outgrow it.
  const std::int32_t size = tr.method == Transform::Method::SCS     ? length + 1
                            : tr.method == Transform::Method::Clark ? length + 2
                                                                    : 4 * length + 8;
  uh.assign(static_cast<std::size_t>(size), 0.0);
  // A warning from the sizing call has already been taken; clearing the code keeps it from being
  // recorded again.
  status = 0;
  switch (tr.method) {
    case Transform::Method::Clark:
      // The flag is 1 when the file gives no time-area curve, so an empty curve is never passed as
      // one to use.
      UNITGRAPHCLARK(dt, tr.time_of_concentration, tr.storage_coefficient, e.area,
                     tr.time_area.empty() ? 1 : 0, tr.time_area, count, uh, status, reports.text());
      break;
    case Transform::Method::SCS:
      UNITGRAPHSCS(dt, tr.lag, e.area, count, uh, status, reports.text());
      break;
    case Transform::Method::Snyder: {
      // The fitted Clark parameters come back here and are not used further; only the ordinates
      // are.
      double tc = 0.0, r = 0.0;
      UNITGRAPHSNYDER(dt, tr.lag, tr.peaking, e.area, 1, {}, count, uh, tc, r, status, reports.text());
      break;
    }
    default:
      break;
  }
  if (!reports.take(status)) return false;
  // Cuts the array from its reserved size to the ordinates really computed. At least one stays, so
  // that the convolution never gets an empty unit hydrograph.
  uh.resize(static_cast<std::size_t>(std::max(count, 1)));
  return true;
}

// The table counts its elements from 1: the two planes are 1 and 2, and the channels follow from
// 3. Both the estimate and the transform fill the planes here, so they work from the same numbers.
void fill_planes(const Transform& tr, std::span<double> t) {
  for (int p = 0; p < 2; ++p) {
    kwave_entry(t, p + 1, kwave_row::length) = tr.planes[p].length;
    kwave_entry(t, p + 1, kwave_row::slope) = tr.planes[p].slope;
    kwave_entry(t, p + 1, kwave_row::manning_n) = tr.planes[p].roughness;
    kwave_entry(t, p + 1, kwave_row::area) = tr.planes[p].share;
    kwave_entry(t, p + 1, kwave_row::minimum_steps) = tr.planes[p].minimum_steps;
  }
}

// Two significant digits for messages, so 12345678 reads as 1.2e+07.
std::string rounded(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2g", v);
  return text;
}

}  // namespace

// Foretells the cost of the kinematic-wave planes without routing them, so that
// kinematic_transform can refuse a run that would take too long. Any other transform, an empty
// excess or an interval of 0 or less gives the default, untouched work.
KinematicPlaneWork estimate_kinematic_plane_work(const Transform& tr, std::int32_t interval_minutes,
                                                 const std::vector<double>& excess) {
  KinematicPlaneWork w;
  if (tr.method != Transform::Method::KinematicWave || excess.empty() || interval_minutes <= 0) return w;
  // The transform's own grid on a copy of its table, from the same excess, interval and (empty) initial
  // state: distance nodes per plane and the shortest Courant step of the planes.
  double table[KWAVE_TABLE_SIZE] = {};
  std::span<double> t(table);
  fill_planes(tr, t);
  const double dt = static_cast<double>(interval_minutes) * 60.0;
  const std::int32_t initial_counts[5] = {1, 1, 1, 1, 1};
  const double initial_profiles[5] = {};
  std::int32_t nodes_1 = 0, nodes_2 = 0, message_number = 0;
  // Starts at the full interval; the grid routine gives back the Courant step through it.
  double step = dt;
  char message[kMessageLength] = {};
  KWAVERUNOFFGRID(dt, t, excess, excess, initial_counts, false, initial_profiles, nodes_1, nodes_2, step,
                  message_number, Text(message, kMessageLength));
  if (message_number >= 11 || !(step > 0.0)) return w;  // the transform reports its own error
  // The router sweeps every node at every step, and makes room for as many steps as the transform sizes
  // its work arrays: 2.5 per ordinate, or 1.5 Courant steps per ordinate's worth of time.
  const double count = static_cast<double>(excess.size());
  // The larger of the two counts. For 100 ordinates of 300 s and a step of 60 s the first gives
  // 250 and the second 1.5 x 100 x 5 + 1.5, rounded down to 751, so 751 is used. With a step equal
  // to the interval the second is only 151 and 250 wins.
  w.steps = std::max(std::floor(2.5 * count), std::floor(1.5 * count * dt / step + 1.5));
  w.nodes = static_cast<double>(std::max(nodes_1, 0));
  // The second plane counts only if it has a share of its own and the first does not already take
  // practically the whole area; shares are in percent.
  if (tr.planes[0].share <= 99.5 && tr.planes[1].share > 0.0)
    w.nodes += static_cast<double>(std::max(nodes_2, 0));
  w.node_steps = w.nodes * w.steps;
  w.step_seconds = step;
  return w;
}

namespace {

// Routes the excess over the two planes and through the channels to the subbasin's outlet. It
// returns nothing: a failure shows only as a text in reports.error, which the caller has to test
// before using runoff.
void kinematic_transform(const Element& e, std::int32_t dt, const std::vector<double>& excess,
                         Reports& reports, std::vector<double>& runoff) {
  const Transform& tr = e.transform;
  const std::size_t n = excess.size();
  const KinematicPlaneWork work = estimate_kinematic_plane_work(tr, dt, excess);
  // Tested before any routing is done, so an excessive grid costs only the estimate. The message
  // names the inputs that bring the count down.
  if (work.node_steps > kMostKinematicPlaneNodeSteps) {
    reports.error = "the kinematic-wave planes would take about " + rounded(work.node_steps) +
                    " node-steps (" + std::to_string(static_cast<long long>(work.nodes)) +
                    " distance nodes x up to " + rounded(work.steps) + " time steps of " +
                    rounded(work.step_seconds) + " s), more than the limit of " +
                    rounded(kMostKinematicPlaneNodeSteps) +
                    "; lengthen the planes ('length'), make them flatter ('slope') or rougher ('roughness'), "
                    "lower their 'minimum_steps', or shorten the run ([control] start to end).";
    return;
  }
  double table[KWAVE_TABLE_SIZE] = {};
  std::span<double> t(table);
  fill_planes(tr, t);
  // Four letters per element, in the table's order: the planes take the first eight places, and
  // unused channels stay blank.
  char shapes[KWAVE_SHAPE_CODES_LENGTH + 1] = "PLANPLAN            ";
  for (std::size_t c = 0; c < tr.channels.size(); ++c) {
    const KinematicChannel& ch = tr.channels[c];
    // Channels follow the two planes, so channel 0 is element 3. The arrays below hold five
    // elements, which leaves room for three channels.
    const auto element = static_cast<std::int32_t>(c + 3);
    kwave_entry(t, element, kwave_row::length) = ch.length;
    kwave_entry(t, element, kwave_row::slope) = ch.slope;
    kwave_entry(t, element, kwave_row::manning_n) = ch.roughness;
    kwave_entry(t, element, kwave_row::area) = ch.area;
    kwave_entry(t, element, kwave_row::minimum_steps) = ch.minimum_steps;
    kwave_entry(t, element, kwave_row::width) = ch.width;
    kwave_entry(t, element, kwave_row::side_slope) = ch.side_slope;
    // Copies exactly four characters, so a shape must have at least that many. Channel 0 starts at
    // place 8, right behind the planes.
    std::copy(ch.shape.begin(), ch.shape.begin() + 4, shapes + 4 * (c + 2));
  }
  const auto element_count = static_cast<std::int32_t>(tr.channels.size() + 2);
  const double no_section[8] = {};
  const double no_roughness[3] = {};
  // Zeros: no flow from upstream enters the subbasin's channels. Both have one value per ordinate,
  // as the excess does.
  std::vector<double> combined(n, 0.0), upstream(n, 0.0);
  const std::int32_t initial_counts[5] = {1, 1, 1, 1, 1};
  const double initial_profiles[5] = {};
  double end_profiles[5] = {};
  double summary[4] = {}, volumes[5] = {};
  double total_area = 0.0;
  std::int32_t status = 0;
  // Set to the full length before the call, since the routine writes into it without being able to
  // make it grow.
  runoff.assign(n, 0.0);
  KWAVERUNOFFTRANSFORM(dt, e.area, element_count, t, std::string_view(shapes, KWAVE_SHAPE_CODES_LENGTH),
                       false, no_section, no_section, no_roughness, static_cast<std::int32_t>(n), excess,
                       excess, combined, false, 0.0, total_area, initial_counts, false, initial_profiles,
                       end_profiles, static_cast<std::int32_t>(n), upstream, runoff, summary, volumes, status,
                       reports.text());
  // The answer can be dropped here because an error is left in reports.error, where
  // compute_subbasin looks for it.
  reports.take(status);
}

// Derives the single figures of an element from its finished series. It needs an outflow series
// and changes nothing without one; the depths and the fit are filled only where their series
// exist.
void fill_summary(const Model& model, const Element& e, ElementResult& result) {
  const Quantity* outflow = result.find("outflow");
  if (outflow == nullptr) return;
  const std::int32_t dt = model.control.interval_minutes;
  Summary& s = result.summary;
  s.drainage_area = e.drainage_area;
  const auto& q = outflow->values;
  // Marks the peak as not yet known; the fallback below runs exactly when this mark is still
  // there.
  s.peak_flow = UNDEFINED;
  if (e.drainage_area > 0.0) {
    // The library's measure of the hydrograph: depth over the drainage area, peak and time of peak.
    double depth = 0.0, peak = 0.0;
    std::int32_t time_of_peak = 0, status = 0;
    char message[kMessageLength];
    HYDROGRAPHDEPTH(dt, e.drainage_area, q, depth, peak, time_of_peak, status, Text(message, kMessageLength));
    // Any other status, a warning included, leaves the peak undefined and so leads to the
    // fallback. The message is not kept with the element.
    if (status == 0) {
      s.depth = depth;
      s.peak_flow = peak;
      s.time_of_peak = time_of_peak;
      // For example, 10 mm over 2 km² are 20,000 m³.
      s.volume = depth * e.drainage_area * 1000.0;  // mm over km² to m³
    }
  }
  if (s.peak_flow == UNDEFINED) {
    // No drainage area (a source alone) or undefined ordinates: peak, its time and the trapezoidal volume
    // over the defined ordinates.
    double sum = 0.0;
    for (std::size_t i = 0; i < q.size(); ++i) {
      // Skipped so that the marker value does not enter the peak or the sum.
      if (q[i] == UNDEFINED) continue;
      // Only a strictly larger flow replaces the peak, so among equal peaks the first one gives
      // the time.
      if (s.peak_flow == UNDEFINED || q[i] > s.peak_flow) {
        s.peak_flow = q[i];
        s.time_of_peak = static_cast<double>(i) * dt;
      }
      // The trapezoidal rule counts the first and last ordinates half. Hourly flows of 0, 2, 4, 2,
      // 0 m3/s sum to 8 and give 8 x 3600 = 28,800 m³.
      const double weight = (i == 0 || i + 1 == q.size()) ? 0.5 : 1.0;
      sum += weight * q[i];
    }
    s.volume = static_cast<double>(dt) * 60.0 * sum;
  }
  if (const Quantity* p = result.find("precipitation")) {
    double total = 0.0;
    // Undefined values count as 0. The series is the one stored by compute_subbasin, so the total
    // includes the element's storm scale.
    for (double v : p->values) total += v != UNDEFINED ? v : 0.0;
    s.precipitation_depth = total;
  }
  if (const Quantity* x = result.find("excess")) {
    double total = 0.0;
    for (double v : x->values) total += v != UNDEFINED ? v : 0.0;
    s.excess_depth = total;
  }
#ifdef QUORVALE_EVENT_GOF
  if (!e.observed.empty()) {
    // Compares the computed outflow with the observed series, ordinate by ordinate, so both must
    // lie on the run's times.
    const gof::Statistics st = gof::goodness_of_fit(q, e.observed);
    s.nash_sutcliffe = st.nse;
    s.kling_gupta = st.kge;
    s.peak_error_percent = st.peak_flow_error_percent;
    s.volume_error_percent = st.percent_bias;
  }
#endif
}

}  // namespace

// Returns the first quantity of that name, or null. The pointer leads into the vector, so adding
// or clearing quantities makes it invalid.
const Quantity* ElementResult::find(const std::string& name) const {
  for (const Quantity& q : quantities) {
    if (q.name == name) return &q;
  }
  return nullptr;
}

bool RunResult::any_failed() const {
  for (const ElementResult& e : elements) {
    // An element that was never computed counts as failed too, so a cancelled run also answers
    // true and callers must test for cancelling first.
    if (e.status != ElementResult::Status::Computed) return true;
  }
  for (const StormResult& s : storms) {
    if (!s.error.empty()) return true;
  }
  return false;
}

// Computes the precipitation depth of each interval for one storm. After an error it returns
// early, with the text in error and the hyetograph left empty; otherwise the hyetograph has one
// value per ordinate of the run.
StormResult compute_storm(const Model& model, const Storm& storm) {
  StormResult result;
  Reports reports{result.warnings, result.error, {}};
  const std::int32_t dt = model.control.interval_minutes;
  const std::size_t n = model.control.ordinate_count;
  std::vector<double> h(n, 0.0);
  std::int32_t count = 0, status = 0;
  switch (storm.kind) {
    case Storm::Kind::FrequencyFitted:
      FREQBASEDHYPSTORM(dt, storm.return_period, storm.storm_area, storm.depths, storm.peak_position, count,
                        h, status, reports.text());
      break;
    case Storm::Kind::FrequencyInterpolated:
      FREQBASEDHYPSTORM1(dt, storm.return_period, storm.storm_area, storm.depths, storm.peak_position, count,
                         h, status, reports.text());
      break;
    case Storm::Kind::StandardProject: {
      // The storm always lasts 96 hours; a shorter run takes its first part.
      const std::size_t full = dt > 0 ? static_cast<std::size_t>(5760 / dt + 1) : 0;
      std::vector<double> whole(std::max(n, full), 0.0);
      STANDARDPROJECTSTORM(dt, storm.index_precipitation, storm.index_multiplier, storm.basin_area,
                           storm.concentrated, count, whole, status, reports.text());
      if (!reports.take(status)) return result;
      // The code has been taken above; without this the check after the switch would record the
      // same warning twice.
      status = 0;
      double cut = 0.0;
      // Sums what lies beyond the run. If the run is as long as the storm or longer, the loop does
      // not start and no warning is given.
      for (std::size_t i = n; i < static_cast<std::size_t>(count); ++i) cut += whole[i];
      if (cut > 0.0) {
        char depth[32];
        std::snprintf(depth, sizeof depth, "%.1f", cut);
        result.warnings.push_back(std::string("the 96-hour storm is longer than the run; the ") + depth +
                                  " mm that fall after its end are not used");
      }
      std::copy(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n), h.begin());
      // Never more than the run's ordinates, so that the zero filling below starts within the
      // array.
      count = static_cast<std::int32_t>(std::min<std::size_t>(n, static_cast<std::size_t>(count)));
      break;
    }
    case Storm::Kind::Observed: {
      // Depths per interval become a cumulative curve (0 one data interval before the first time), read at
      // the run's times by straight lines, and are differenced again: depth is kept whatever the intervals.
      const DataSeries& d = storm.observed;
      std::vector<double> times, cumulative;
      // Each depth belongs to the interval that ends at its time, so the curve needs a starting
      // point one interval earlier. A single value has no spacing of its own and takes the run's.
      // The record must have at least one value.
      const double first_step = d.minutes.size() > 1 ? d.minutes[1] - d.minutes[0] : static_cast<double>(dt);
      times.push_back(d.minutes[0] - first_step);
      cumulative.push_back(0.0);
      double total = 0.0;
      for (std::size_t i = 0; i < d.minutes.size(); ++i) {
        total += d.values[i];
        times.push_back(d.minutes[i]);
        cumulative.push_back(total);
      }
      // A record that does not cover the run counts as 0 before it and as its total after it; only the
      // run's times within the record are looked up.
      const std::vector<double> grid = run_minutes(model.control);
      std::vector<double> g(n, 0.0);
      // The run's times from first up to, but not including, last lie within the record, both ends
      // of the record counted in. A record wholly after the run gives first = last = n, one wholly
      // before it gives 0 for both.
      const auto first =
          static_cast<std::size_t>(std::lower_bound(grid.begin(), grid.end(), times.front()) - grid.begin());
      const auto last =
          static_cast<std::size_t>(std::upper_bound(grid.begin(), grid.end(), times.back()) - grid.begin());
      // After the record the curve stays at its total, so the differences taken below are 0 there.
      for (std::size_t i = last; i < n; ++i) g[i] = total;
      if (first < last) {
        INTERPOLATELINEAR(times, cumulative, std::span<const double>(grid.data() + first, last - first),
                          std::span<double>(g.data() + first, last - first), status, reports.text());
        if (!reports.take(status)) return result;
        status = 0;
      }
      // Hourly depths of 6 and 12 mm at minutes 60 and 120 give the curve 0, 6, 18. Read every 30
      // minutes it is 0, 3, 6, 12, 18, and the depths are 0, 3, 3, 6, 6, again 18 mm. The first
      // ordinate has no interval before it and stays 0.
      for (std::size_t i = 1; i < n; ++i) h[i] = g[i] - g[i - 1];
      count = static_cast<std::int32_t>(n);
      break;
    }
  }
  if (!reports.take(status)) return result;
  // Clears whatever lies beyond the ordinates the routine counted, so a storm shorter than the run
  // ends in dry intervals.
  for (std::size_t i = static_cast<std::size_t>(std::max(count, 0)); i < n; ++i) h[i] = 0.0;
  result.hyetograph = std::move(h);
  return result;
}

namespace {

// The loss method on the whole precipitation series: the excess into `x`; the routine's status code.
std::int32_t run_loss(const Loss& l, std::int32_t dt, const std::vector<double>& p, std::vector<double>& x,
                      Reports& reports) {
  std::int32_t status = 0;
  switch (l.method) {
    case Loss::Method::InitialConstant: {
      // The routines report the state at the end of their series through such variables. One call
      // covers the whole run, so the values are dropped.
      double remaining = 0.0;
      LOSSINITIALCONSTANT(dt, l.initial_loss, remaining, l.constant_rate, l.impervious, p, x, status,
                          reports.text());
      break;
    }
    case Loss::Method::CurveNumber: {
      // An abstraction given in the file wins, even when it is 0; only a missing one is derived
      // from the curve number.
      const double ia = l.initial_abstraction.value_or(default_initial_abstraction(l.curve_number));
      double cumulative = 0.0;
      LOSSSCSCURVENUMBER(l.curve_number, ia, 0.0, cumulative, l.impervious, p, x, status, reports.text());
      break;
    }
    case Loss::Method::GreenAmpt: {
      double remaining = 0.0, infiltrated = 0.0;
      LOSSGREENAMPT(dt, l.initial_loss, remaining, l.moisture_deficit, l.suction, l.conductivity, 0.0,
                    infiltrated, l.impervious, p, x, status, reports.text());
      break;
    }
  }
  return status;
}

// One function per kind of element; each returns false when a routine failed (the error is in `result`).
bool compute_subbasin(const Model& model, const Element& e, const std::vector<double>& precipitation,
                      ElementResult& result) {
  Reports reports{result.warnings, result.error, {}};
  const std::int32_t dt = model.control.interval_minutes;
  const std::size_t n = model.control.ordinate_count;
  // A copy, because the scaling below must not touch the caller's series; the scaled copy is also
  // the one that is reported.
  std::vector<double> p = precipitation;
  if (e.storm_scale != 1.0) {
    for (double& v : p) v *= e.storm_scale;
  }
  std::vector<double> x(n, 0.0);
  // The loss routine runs before take is entered, so its message is already in the buffer when the
  // code is read.
  if (!reports.take(run_loss(e.loss, dt, p, x, reports))) return false;
  std::vector<double> direct(n, 0.0);
  if (e.transform.method == Transform::Method::KinematicWave) {
    kinematic_transform(e, dt, x, reports, direct);
    // The transform gives no answer of its own, so the error text decides.
    if (!result.error.empty()) return false;
  } else {
    std::vector<double> uh;
    if (!unit_hydrograph(e, dt, model.control.units == UnitSystem::SI ? "mm" : "in", reports, uh))
      return false;
    // Zeros carried in mean that no runoff from before the run is still on its way. What is
    // carried out past the end is not used.
    std::vector<double> carry_in(uh.size(), 0.0), carry_out(uh.size(), 0.0);
    CONVOLUTEUNITGRAPH(uh, carry_in, carry_out, x, direct);
  }
  std::vector<double> base(n, 0.0), total(n, 0.0);
  // Without recession the baseflow series is still reported, as zeros, and the outflow equals the
  // direct runoff.
  if (e.baseflow.method == Baseflow::Method::Recession) {
    const Baseflow& b = e.baseflow;
    double at_end = 0.0, running_peak = 0.0;
    BASEFLOWRECESSION(dt, b.recession_constant, b.initial_flow, at_end, b.threshold_ratio, running_peak,
                      b.threshold_flow, direct, base, total);
  } else {
    total = direct;
  }
  // The series are moved out only here, after their last use. The names matter: fill_summary looks
  // up "precipitation", "excess" and "outflow" by them.
  result.quantities.push_back({"precipitation", "mm", std::move(p)});
  result.quantities.push_back({"excess", "mm", std::move(x)});
  result.quantities.push_back({"direct runoff", "m3/s", std::move(direct)});
  result.quantities.push_back({"baseflow", "m3/s", std::move(base)});
  result.quantities.push_back({"outflow", "m3/s", std::move(total)});
  return true;
}

bool compute_reach(const Model& model, const Element& e, std::vector<double> inflow, ElementResult& result) {
  Reports reports{result.warnings, result.error, {}};
  const std::int32_t dt = model.control.interval_minutes;
  const std::size_t n = model.control.ordinate_count;
  const Routing& ro = e.routing;
  // Without a given initial flow the reach starts in balance with its first inflow.
  const double initial = ro.initial_flow.value_or(inflow.empty() ? 0.0 : inflow[0]);
  std::vector<double> out(n, 0.0);
  std::int32_t status = 0;
  // No lateral inflow into the channel routers.
  std::vector<double> lateral;
  if (ro.method == Routing::Method::MuskingumCunge8Point ||
      ro.method == Routing::Method::MuskingumCungePrism || ro.method == Routing::Method::KinematicWave) {
    lateral.assign(n, 0.0);
  }
  // Outputs the channel routers insist on returning; of their results only the hydrograph in out
  // is kept.
  double routing_interval = 0, distance_step = 0, peak = 0, peak_time = 0, celerity = 0, s0 = 0, s1 = 0,
         volume_in = 0, volume_out = 0;
  switch (ro.method) {
    case Routing::Method::Muskingum: {
      // Every subreach starts with the same flow, so at least one subreach is needed for the lists
      // to hold anything.
      std::vector<double> first(static_cast<std::size_t>(ro.subreaches), initial), last(first.size());
      ROUTEMUSKINGUM(dt, ro.k_hours, ro.x, ro.subreaches, first, last, inflow, out, status, reports.text());
      break;
    }
    case Routing::Method::ModifiedPuls: {
      std::vector<double> first(static_cast<std::size_t>(ro.subreaches), initial), last(first.size());
      ROUTEPULSCHANNEL(dt, ro.storage, ro.outflow, first, last, inflow, out, status, reports.text());
      break;
    }
    case Routing::Method::MuskingumCunge8Point: {
      const double start_profile[1] = {initial};
      double end_profile[1] = {};
      ROUTEMUSKINGUMCUNGE8POINT(dt, ro.length, ro.slope, std::span<const double, 8>(ro.stations),
                                std::span<const double, 8>(ro.elevations),
                                std::span<const double, 3>(ro.roughness3), false, start_profile, end_profile,
                                inflow, lateral, out, routing_interval, distance_step, peak, peak_time,
                                celerity, s0, s1, volume_in, volume_out, status, reports.text());
      break;
    }
    case Routing::Method::MuskingumCungePrism: {
      const double start_profile[1] = {initial};
      double end_profile[1] = {};
      ROUTEMUSKINGUMCUNGEPRISM(dt, ro.length, ro.slope, ro.roughness, ro.shape, ro.width, ro.side_slope,
                               false, start_profile, end_profile, inflow, lateral, out, routing_interval,
                               distance_step, peak, peak_time, celerity, s0, s1, volume_in, volume_out,
                               status, reports.text());
      break;
    }
    case Routing::Method::KinematicWave: {
      const double start_profile[1] = {initial};
      double end_profile[1] = {};
      ROUTEKINEMATICWAVE(dt, ro.length, ro.slope, ro.roughness, ro.shape, ro.width, ro.side_slope,
                         ro.minimum_steps, 1, false, start_profile, end_profile, static_cast<std::int32_t>(n),
                         inflow, lateral, out, routing_interval, distance_step, peak, peak_time, celerity, s0,
                         s1, volume_in, volume_out, status, reports.text());
      break;
    }
    case Routing::Method::Lag: {
      // A plain translation by whole intervals; before the first inflow arrives the reach gives its
      // initial flow.
      const auto lag = static_cast<std::size_t>(ro.lag_intervals);
      // With a lag of 2, an initial flow of 5 and inflows 5, 6, 7, 8 the outflow is 5, 5, 5, 6. A
      // lag as long as the run gives the initial flow throughout. The lag must not be negative.
      for (std::size_t i = 0; i < n; ++i) out[i] = i >= lag ? inflow[i - lag] : initial;
      break;
    }
  }
  // The lag method leaves the status at 0 and passes straight through.
  if (!reports.take(status)) return false;
  result.quantities.push_back({"inflow", "m3/s", std::move(inflow)});
  result.quantities.push_back({"outflow", "m3/s", std::move(out)});
  return true;
}

bool compute_reservoir(const Model& model, const Element& e, std::vector<double> inflow,
                       ElementResult& result) {
  Reports reports{result.warnings, result.error, {}};
  const std::int32_t dt = model.control.interval_minutes;
  const std::size_t n = model.control.ordinate_count;
  const Reservoir& r = e.reservoir;
  // A buffer apart from the one in reports: the lookup below is judged by its value, so its
  // message is not recorded.
  char message[kMessageLength];
  std::int32_t status = 0;
  double s0 = r.initial_value;
  // A starting storage is used directly. Otherwise it is read from the table: an elevation through
  // the elevation column, an outflow or the first inflow through the outflow column.
  if (r.initial != Reservoir::Initial::Storage) {
    const std::vector<double>& column = r.initial == Reservoir::Initial::Elevation ? r.elevation : r.outflow;
    // Starting from the inflow means a reservoir in balance, whose outflow equals what comes in.
    // With outflows 0, 10, 20 against storages 0, 1000, 3000, a first inflow of 15 gives a
    // starting storage of 2000 m³.
    const double at[1] = {r.initial == Reservoir::Initial::Inflow ? (inflow.empty() ? 0.0 : inflow[0])
                                                                  : r.initial_value};
    double storage_at[1] = {UNDEFINED};
    INTERPOLATELINEAR(column, r.storage, at, storage_at, status, Text(message, kMessageLength));
    // The marker set before the call is still there, or was put there, when the value could not be
    // found in the table.
    if (storage_at[0] == UNDEFINED) {
      result.error = "the initial outflow " + std::to_string(at[0]) +
                     " m3/s lies outside the reservoir's table; extend the table or give initial_storage";
      return false;
    }
    s0 = storage_at[0];
    // Clears what the lookup left, so that the check after the routing sees only the router's own
    // status.
    status = 0;
  }
  std::vector<double> out(n, 0.0), storage(n, 0.0);
  ROUTEPULSRESERVOIR(dt, r.storage, r.outflow, s0, inflow, out, storage, status, reports.text());
  if (!reports.take(status)) return false;
  result.quantities.push_back({"inflow", "m3/s", std::move(inflow)});
  result.quantities.push_back({"outflow", "m3/s", std::move(out)});
  result.quantities.push_back({"storage", "m3", std::move(storage)});
  return true;
}

// A junction neither stores nor delays: the inflow handed in becomes its outflow unchanged, and
// nothing can fail.
bool compute_junction(std::vector<double> inflow, ElementResult& result) {
  result.quantities.push_back({"outflow", "m3/s", std::move(inflow)});
  return true;
}

bool compute_source(const Model& model, const Element& e, ElementResult& result) {
  Reports reports{result.warnings, result.error, {}};
  const std::size_t n = model.control.ordinate_count;
  std::vector<double> out(n, 0.0);
  std::int32_t status = 0;
  // Reads the given inflow at the run's own times, so the data may have a different interval from
  // the run.
  INTERPOLATELINEAR(e.inflow.minutes, e.inflow.values, run_minutes(model.control), out, status,
                    reports.text());
  if (!reports.take(status)) return false;
  result.quantities.push_back({"outflow", "m3/s", std::move(out)});
  return true;
}

}  // namespace

// Computes one element and leaves either a full result or an error. Precipitation matters only to
// subbasins and inflow only to reaches, reservoirs and junctions, so the inflow of upstream
// elements must be ready before the call.
void compute_element(const Model& model, const Element& e, const std::vector<double>& precipitation,
                     std::vector<double> inflow, ElementResult& result) {
  // Starts afresh, so nothing from an earlier use of the same result object survives.
  result = ElementResult{};
  bool ok = false;
  switch (e.kind) {
    case ElementKind::Subbasin:
      ok = compute_subbasin(model, e, precipitation, result);
      break;
    case ElementKind::Reach:
      ok = compute_reach(model, e, std::move(inflow), result);
      break;
    case ElementKind::Reservoir:
      ok = compute_reservoir(model, e, std::move(inflow), result);
      break;
    case ElementKind::Junction:
      ok = compute_junction(std::move(inflow), result);
      break;
    case ElementKind::Source:
      ok = compute_source(model, e, result);
      break;
  }
  result.status = ok ? ElementResult::Status::Computed : ElementResult::Status::Failed;
  if (!ok) {
    // A failed element keeps its error and warnings but shows no series that were only partly
    // computed.
    result.quantities.clear();
    return;
  }
  // Added before the summary is filled, because growing the vector later would invalidate pointers
  // that find has given out.
  if (!e.observed.empty()) result.quantities.push_back({"observed", "m3/s", e.observed});
  fill_summary(model, e, result);
}

}  // namespace quorvale::event
