// Fuzz targets of kinematic-wave channel routing and the kinematic-wave runoff transform: arbitrary counts,
// ordinates, profiles, element tables and message lengths. Parameters that set how much work a call does
// (lengths, slopes, roughness, intervals, flows) come mostly from physical ranges, so that each input runs
// in milliseconds, and sometimes from the special values that the routines must reject or survive.
#include "harness.hpp"

namespace {

// A special value: zero of either sign, negative, NaN, infinities, the undefined value.
double special(qvfuzz::Input& in) {
  static constexpr double values[] = {0.0, -0.0, -1.0, -250.0, QUORVALE_UNDEFINED};
  const std::uint8_t pick = in.byte();
  if (pick % 8 == 6) return std::numeric_limits<double>::quiet_NaN();
  if (pick % 8 == 7)
    return pick & 8 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
  return values[pick % 5];
}

// Mostly a value in [low, high), sometimes a special one.
double parameter(qvfuzz::Input& in, double low, double high) {
  if (in.byte() % 8 == 0) return special(in);
  return low + in.positive(high - low);
}

int32_t interval_minutes(qvfuzz::Input& in) {
  const std::uint8_t kind = in.byte();
  if (kind % 10 == 0) return -static_cast<int32_t>(in.byte());  // zero or negative
  return 1 + kind % 15;
}

// A flow ordinate: mostly 0 to `high`, sometimes special.
void fill_flows(qvfuzz::Input& in, double* values, int32_t n, double high) {
  for (int32_t i = 0; i < n; ++i) values[i] = in.byte() % 16 == 0 ? special(in) : in.positive(high);
}

}  // namespace

QV_FUZZ_TARGET(route_kinematic_wave) {
  const int32_t interval = interval_minutes(in);
  const double length = parameter(in, 100.0, 20000.0);
  const double slope = parameter(in, 1.0e-4, 0.05);
  const double n = parameter(in, 0.01, 0.15);
  const double width = in.byte() % 4 == 0 ? special(in) : in.positive(30.0);
  const double side_slope = in.byte() % 4 == 0 ? special(in) : in.positive(4.0);
  static const char* const shapes[] = {"TRAP", "CIRC", "DEEP", "8PNT", "CIR", "circ"};
  const char* shape = shapes[in.byte() % 6];
  const int32_t shape_length = static_cast<int32_t>(std::strlen(shape));
  const int32_t minimum_steps = in.count(40);
  const int32_t initial_count = in.count(12);
  const int32_t profile_grid = in.byte() & 1;
  const int32_t ordinates = in.count(96);
  const int32_t message_length = in.count(160);
  qvfuzz::Buffer<double> profile(initial_count), end_profile(initial_count), inflow(ordinates),
      lateral(ordinates), outflow(ordinates);
  fill_flows(in, profile.data(), initial_count, 200.0);
  fill_flows(in, inflow.data(), ordinates, 200.0);
  for (int32_t i = 0; i < ordinates; ++i) lateral.data()[i] = in.byte() % 2 ? 0.0 : in.positive(0.01);
  qvfuzz::TextBuffer shape_text(shape_length), message(message_length);
  std::memcpy(shape_text.data(), shape, static_cast<std::size_t>(shape_length));
  double smallest = 0, dx = 0, peak = 0, time_of_peak = 0, celerity = 0, s0 = 0, s1 = 0, vin = 0, vout = 0;
  int32_t status = 0;
  qvfuzz::FiniteInputs inputs;
  inputs(length)(slope)(n)(width)(side_slope)(profile.data(), initial_count)(inflow.data(), ordinates)(
      lateral.data(), ordinates);
  ROUTEKINEMATICWAVE(&interval, &length, &slope, &n, shape_text.data(), shape_text.length(), &width,
                     &side_slope, &minimum_steps, &initial_count, &profile_grid, profile.data(),
                     end_profile.data(), &ordinates, inflow.data(), lateral.data(), outflow.data(), &smallest,
                     &dx, &peak, &time_of_peak, &celerity, &s0, &s1, &vin, &vout, &status, message.data(),
                     message.length());
  profile.check();
  end_profile.check();
  inflow.check();
  lateral.check();
  outflow.check();
  shape_text.check();
  message.check();
  // Routine 36 with a warning (1 to 5) or an error (11 to 16), or nothing.
  const int32_t number = (status >> 3) & 63;
  if (status != 0 &&
      ((status >> 9) != 36 || !((number >= 1 && number <= 5) || (number >= 11 && number <= 16)))) {
    std::abort();
  }
  // A negative discharge (the undefined value among them) in the initial profile or the inflow is refused,
  // by message 16 unless an earlier check failed (input kept in fuzz/corpus/kwave/deep_channel_nan_outflow,
  // a profile value of -250).
  bool negative = false;
  for (int32_t i = 0; i < initial_count; ++i) negative = negative || profile.data()[i] < 0.0;
  for (int32_t i = 0; i < ordinates; ++i) negative = negative || inflow.data()[i] < 0.0;
  if (number == 16 ? !negative : negative && !qvfuzz::is_error(status)) {
    qvfuzz::finding("route_kinematic_wave", "negative discharge not refused");
  }
  if (!inputs.all() || qvfuzz::is_error(status)) return;
  qvfuzz::expect_finite("route_kinematic_wave", "outflow not finite", outflow.data(), ordinates);
  qvfuzz::expect_finite("route_kinematic_wave", "end profile not finite", end_profile.data(), initial_count);
  const double summary[] = {smallest, dx, peak, time_of_peak, celerity, s0, s1, vin, vout};
  qvfuzz::expect_finite("route_kinematic_wave", "summary not finite", summary, 9);
  // Steps, celerity, time of peak and storages are not negative whatever the flows; the volume
  // balance is the router's own business (it reports the volumes; its scheme is not exactly conservative).
  const double never_negative[] = {smallest, dx, time_of_peak, celerity, s0, s1};
  qvfuzz::expect_not_negative("route_kinematic_wave", "negative step, time, celerity or storage",
                              never_negative, 6);
}

QV_FUZZ_TARGET(kwave_runoff_transform) {
  const int32_t interval = interval_minutes(in);
  const int32_t elements = in.byte() % 8 == 0 ? in.integer() : 3 + in.byte() % 3;
  const int32_t muskingum_cunge = in.byte() & 1;
  // A subbasin area or plane share far outside its range gives a lateral inflow of any size, for which the
  // Muskingum-Cunge routers size their work arrays without a bound: such values only for the
  // kinematic-wave channels until those routers have one.
  const double area = muskingum_cunge ? 0.05 + in.positive(50.0) : parameter(in, 0.05, 50.0);
  qvfuzz::Buffer<double> table(80);
  double* t = table.data();
  for (int e = 0; e < 5; ++e) {
    const bool plane = e < 2;
    t[e] = parameter(in, plane ? 20.0 : 200.0, plane ? 300.0 : 3000.0);    // length
    t[5 + e] = parameter(in, plane ? 0.005 : 1.0e-4, plane ? 0.2 : 0.02);  // slope
    t[10 + e] = parameter(in, plane ? 0.02 : 0.015, plane ? 0.6 : 0.1);    // Manning's n
    // Share (planes) or drainage area (channels).
    const bool special_area = in.byte() % 8 == 0 && !(plane && muskingum_cunge);
    // A channel draining a sliver of the subbasin would hand the next one its flow scaled up a
    // million-fold, and the router would spend minutes on it: channel areas are 0 (the subbasin) or
    // at least 0.2 km2.
    const double drainage = in.byte() % 2 ? 0.0 : 0.2 + in.positive(30.0);
    t[15 + e] = special_area ? special(in) : plane ? in.positive(100.0) : drainage;
    t[20 + e] = static_cast<double>(in.byte() % 12);                   // smallest number of steps
    t[25 + e] = in.byte() % 6 == 0 ? special(in) : in.positive(20.0);  // width
    t[30 + e] = in.byte() % 6 == 0 ? special(in) : in.positive(4.0);   // side slope
    for (int row = 7; row < 16; ++row) t[5 * row + e] = in.real();
  }
  // Five 4-character codes; the routine reads 20 characters whatever the length word says.
  static const char* const codes[] = {"TRAP", "CIRC", "DEEP", "8PNT", "RECT", "circ"};
  qvfuzz::TextBuffer shapes(20);
  for (int e = 0; e < 5; ++e) std::memcpy(shapes.data() + 4 * e, codes[in.byte() % 6], 4);
  const int32_t shapes_length = in.byte() % 2 ? 4 : in.count(40);
  qvfuzz::Buffer<double> stations(8), elevations(8), section_n(3);
  for (int k = 0; k < 8; ++k) {
    // Stations in order (a wild eight-point section is the hydraulics targets' business).
    stations.data()[k] = 10.0 * k + in.positive(5.0);
    elevations.data()[k] = k == 3 || k == 4 ? 0.0 : 1.0 + in.positive(5.0);
  }
  for (int k = 0; k < 3; ++k) section_n.data()[k] = parameter(in, 0.02, 0.1);
  const int32_t excess_count = in.count(64);
  qvfuzz::Buffer<double> excess_1(excess_count), excess_2(excess_count), combined(excess_count);
  for (int32_t i = 0; i < excess_count; ++i) {
    excess_1.data()[i] = in.byte() % 16 == 0 ? special(in) : in.positive(15.0);
    excess_2.data()[i] = in.byte() % 16 == 0 ? special(in) : in.positive(15.0);
  }
  const int32_t upstream_switch = in.byte() & 1;
  const double upstream_area = in.positive(100.0);
  qvfuzz::Buffer<int32_t> counts(5);
  int32_t columns = 0;
  for (int e = 0; e < 5; ++e) {
    counts.data()[e] = in.byte() % 16 == 0 ? -static_cast<int32_t>(in.byte() % 3) : 1 + in.byte() % 6;
    if (e < elements && counts.data()[e] > columns) columns = counts.data()[e];
  }
  const int32_t profile_grid = in.byte() & 1;
  qvfuzz::Buffer<double> profiles(5 * columns), end_profiles(5 * columns);
  for (int32_t k = 0; k < 5 * columns; ++k)
    profiles.data()[k] = in.byte() % 2 ? 0.0 : in.positive(k % 5 < 2 ? 0.01 : 20.0);
  const int32_t ordinates = in.count(64);
  qvfuzz::Buffer<double> upstream(ordinates), outflow(ordinates), summary(4), volumes(5);
  // An infinite upstream ordinate gives the eight-point Muskingum-Cunge router a routing step of hundredths
  // of a second: specials only for the kinematic-wave channels, as for the areas above.
  if (muskingum_cunge) {
    for (int32_t i = 0; i < ordinates; ++i) upstream.data()[i] = in.positive(100.0);
  } else {
    fill_flows(in, upstream.data(), ordinates, 100.0);
  }
  double total_area = 0.0;
  qvfuzz::FiniteInputs inputs;
  inputs(area)(table.data(), 35)(stations.data(), 8)(elevations.data(), 8)(section_n.data(), 3)(
      excess_1.data(), excess_count)(
      excess_2.data(), excess_count)(upstream_area)(profiles.data(), 5 * columns)(upstream.data(), ordinates);
  const int32_t message_length = in.count(160);
  qvfuzz::TextBuffer message(message_length);
  int32_t status = 0;
  KWAVERUNOFFTRANSFORM(&interval, &area, &elements, table.data(), shapes.data(), shapes_length,
                       &muskingum_cunge, stations.data(), elevations.data(), section_n.data(), &excess_count,
                       excess_1.data(), excess_2.data(), combined.data(), &upstream_switch, &upstream_area,
                       &total_area, counts.data(), &profile_grid, profiles.data(), end_profiles.data(),
                       &ordinates, upstream.data(), outflow.data(), summary.data(), volumes.data(), &status,
                       message.data(), message.length());
  table.check();
  shapes.check();
  stations.check();
  elevations.check();
  section_n.check();
  excess_1.check();
  excess_2.check();
  combined.check();
  counts.check();
  profiles.check();
  end_profiles.check();
  upstream.check();
  outflow.check();
  summary.check();
  volumes.check();
  message.check();
  // Routine 34 with whatever it reports, or nothing.
  if (status != 0 && (status >> 9) != 34) std::abort();
  // A subbasin area of zero or less is refused, by message 16 unless an earlier check failed (its planes
  // would have no width; input kept in fuzz/corpus/kwave/runoff_volumes_not_finite).
  const bool area_refused = status == 34 * 512 + 16 * 8 + 4;
  if (area_refused ? !(area <= 0.0) : area <= 0.0 && !qvfuzz::is_error(status)) {
    qvfuzz::finding("kwave_runoff_transform", "subbasin area of zero or less not refused");
  }
  // A negative flow (the undefined value among them) in a profile of an element in use, or in the upstream
  // hydrograph when it enters, is refused, by message 17 unless an earlier check failed (an upstream
  // ordinate of -250 made the outflow NaN).
  bool negative = false;
  for (int32_t e = 0; e < elements && e < 5; ++e) {
    for (int32_t k = 0; k < counts.data()[e]; ++k) negative = negative || profiles.data()[5 * k + e] < 0.0;
  }
  for (int32_t i = 0; upstream_switch && i < ordinates; ++i) negative = negative || upstream.data()[i] < 0.0;
  const bool flow_refused = status == 34 * 512 + 17 * 8 + 4;
  if (flow_refused ? !negative : negative && !qvfuzz::is_error(status)) {
    qvfuzz::finding("kwave_runoff_transform", "negative flow not refused");
  }
  if (!inputs.all() || qvfuzz::is_error(status)) return;
  qvfuzz::expect_finite("kwave_runoff_transform", "outflow not finite", outflow.data(), ordinates);
  qvfuzz::expect_finite("kwave_runoff_transform", "summary not finite", summary.data(), 4);
  qvfuzz::expect_finite("kwave_runoff_transform", "volumes not finite", volumes.data(), 5);
  qvfuzz::expect_finite("kwave_runoff_transform", "total area not finite", &total_area, 1);
  // Interval and time of peak (summary 1 and 3).
  const double times[] = {summary.data()[0], summary.data()[2]};
  qvfuzz::expect_not_negative("kwave_runoff_transform", "negative interval or time of peak", times, 2);
}
