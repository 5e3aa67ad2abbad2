// Modified Puls routing of channels, channels with seepage loss and reservoirs: hand-worked steps,
// sub-reach splitting, steady flow, volume balance, one period, undefined inflow, the cuts at zero, look-ups
// outside the table, the seepage loss and its initial condition, and the failed work array.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "routing/routing.hpp"
#include "support/guarded.hpp"

namespace quorvale {
namespace {

using test::Guarded;
using test::GuardedText;

constexpr std::int32_t status_of(std::int32_t routine, std::int32_t message, std::int32_t severity) {
  return routine * 512 + message * 8 + severity;
}

// A storage-outflow table: with an interval of 60 minutes (c = 1 / 3600) its storage indications
// S / 3600 + O / 2 are 0, 2, 4 and 9.
const std::vector<double> kStorage = {0.0, 3600.0, 7200.0, 14400.0};
const std::vector<double> kOutflow = {0.0, 2.0, 4.0, 10.0};
const std::vector<double> kElevation = {100.0, 101.0, 102.0, 103.0};

struct Routed {
  std::vector<double> outflow, final_outflows, storage;
  std::int32_t status = -1;
  std::string message;
};

std::span<double> view(Guarded<double>& g) {
  return {g.data(), g.size()};
}

Guarded<double> guarded(const std::vector<double>& v) {
  Guarded<double> g(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) g[i] = v[i];
  return g;
}

Routed channel(std::int32_t interval, const std::vector<double>& storage, const std::vector<double>& outflow,
               const std::vector<double>& initial, const std::vector<double>& inflow) {
  Guarded<double> s = guarded(storage), o = guarded(outflow), init = guarded(initial), in = guarded(inflow);
  Guarded<double> fin(initial.size(), 55.0), out(inflow.size(), 66.0);
  GuardedText message(160, "caller's text");
  Routed r;
  ROUTEPULSCHANNEL(interval, view(s), view(o), view(init), view(fin), view(in), view(out), r.status,
                   Text(message.data(), message.length()));
  EXPECT_TRUE(s.guards_intact() && o.guards_intact() && init.guards_intact() && in.guards_intact() &&
              fin.guards_intact() && out.guards_intact() && message.guards_intact());
  EXPECT_EQ(in.values(), inflow) << "the inflow is input only";
  r.outflow = out.values();
  r.final_outflows = fin.values();
  r.message = message.trimmed();
  return r;
}

Routed channel_with_loss(std::int32_t interval, const std::vector<double>& storage,
                         const std::vector<double>& outflow, const std::vector<double>& elevation,
                         double loss_elevation, double loss_rate, const std::vector<double>& initial,
                         const std::vector<double>& inflow) {
  Guarded<double> s = guarded(storage), o = guarded(outflow), e = guarded(elevation), init = guarded(initial),
                  in = guarded(inflow);
  Guarded<double> fin(initial.size(), 55.0), out(inflow.size(), 66.0);
  GuardedText message(160, "caller's text");
  Routed r;
  ROUTEPULSCHANNELWITHLOSS(interval, view(s), view(o), view(e), loss_elevation, loss_rate, view(init),
                           view(fin), view(in), view(out), r.status, Text(message.data(), message.length()));
  EXPECT_TRUE(s.guards_intact() && o.guards_intact() && e.guards_intact() && init.guards_intact() &&
              in.guards_intact() && fin.guards_intact() && out.guards_intact() && message.guards_intact());
  r.outflow = out.values();
  r.final_outflows = fin.values();
  r.message = message.trimmed();
  return r;
}

Routed reservoir(std::int32_t interval, const std::vector<double>& storage,
                 const std::vector<double>& outflow, double initial_storage,
                 const std::vector<double>& inflow) {
  Guarded<double> s = guarded(storage), o = guarded(outflow), in = guarded(inflow);
  Guarded<double> out(inflow.size(), 66.0), st(inflow.size(), 77.0);
  GuardedText message(160, "caller's text");
  Routed r;
  ROUTEPULSRESERVOIR(interval, view(s), view(o), initial_storage, view(in), view(out), view(st), r.status,
                     Text(message.data(), message.length()));
  EXPECT_TRUE(s.guards_intact() && o.guards_intact() && in.guards_intact() && out.guards_intact() &&
              st.guards_intact() && message.guards_intact());
  r.outflow = out.values();
  r.storage = st.values();
  r.message = message.trimmed();
  return r;
}

std::vector<double> flood_wave(std::size_t n, double base, double peak, double time_to_peak) {
  std::vector<double> q(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / time_to_peak;
    q[i] = base + (peak - base) * std::pow(t, 3.0) * std::exp(3.0 * (1.0 - t));
  }
  return q;
}

// A curved table: storage grows as outflow^0.7 (m3 against m3/s), 0 to 500 m3/s in 40 rows.
void curved_table(std::vector<double>& storage, std::vector<double>& outflow) {
  storage.clear();
  outflow.clear();
  for (int i = 0; i <= 40; ++i) {
    const double o = 500.0 * std::pow(i / 40.0, 1.5);
    outflow.push_back(o);
    storage.push_back(90000.0 * std::pow(o, 0.7));
  }
}

// Storage at an outflow by straight-line interpolation in the table, written out here.
double storage_at(const std::vector<double>& storage, const std::vector<double>& outflow, double o) {
  for (std::size_t i = 1; i < outflow.size(); ++i) {
    if (o <= outflow[i]) {
      const double f = (o - outflow[i - 1]) / (outflow[i] - outflow[i - 1]);
      return storage[i - 1] + f * (storage[i] - storage[i - 1]);
    }
  }
  return storage.back();
}

// ---- Channel ------------------------------------------------------------------------------------------

// Worked by hand: SI(2) = (4 + 0) / 2 + 0 - 0 = 2 -> O = 2; SI(3) = 4 + (2 - 2) = 4 -> O = 4;
// SI(4) = 2 + (4 - 4) = 2 -> 2; SI(5) = 0 + (2 - 2) = 0 -> 0; SI(6) = 3 + 0 = 3, between the rows of SI 2
// and 4 -> O = 3.
TEST(RoutePulsChannel, HandWorkedSteps) {
  const Routed r = channel(60, kStorage, kOutflow, {0.0}, {0.0, 4.0, 4.0, 0.0, 0.0, 6.0});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.outflow, (std::vector<double>{0.0, 2.0, 4.0, 2.0, 0.0, 3.0}));
  EXPECT_EQ(r.final_outflows, std::vector<double>{3.0});
  EXPECT_EQ(r.message, "caller's text");
}

// NS sub-reaches each hold 1/NS of the storage: two sub-reaches over the table equal two single-reach
// routings, one after the other, over the table with half the storage.
TEST(RoutePulsChannel, SubReachesShareTheStorage) {
  std::vector<double> storage, outflow;
  curved_table(storage, outflow);
  const std::vector<double> inflow = flood_wave(80, 20.0, 400.0, 15.0);
  std::vector<double> half = storage;
  for (double& s : half) s /= 2.0;
  const Routed two = channel(30, storage, outflow, {20.0, 20.0}, inflow);
  const Routed first = channel(30, half, outflow, {20.0}, inflow);
  const Routed second = channel(30, half, outflow, {20.0}, first.outflow);
  EXPECT_EQ(two.status, 0);
  for (std::size_t t = 0; t < inflow.size(); ++t) EXPECT_NEAR(two.outflow[t], second.outflow[t], 1e-9) << t;
  EXPECT_NEAR(two.final_outflows[0], first.final_outflows[0], 1e-9);
  EXPECT_NEAR(two.final_outflows[1], second.final_outflows[0], 1e-9);
}

TEST(RoutePulsChannel, SteadyFlowStaysSteady) {
  std::vector<double> storage, outflow;
  curved_table(storage, outflow);
  const Routed r = channel(15, storage, outflow, {123.0, 123.0, 123.0}, std::vector<double>(50, 123.0));
  EXPECT_EQ(r.status, 0);
  for (double q : r.outflow) EXPECT_NEAR(q, 123.0, 1e-9);
}

// Inflow volume = outflow volume + change of storage (trapezoidal volumes, storages of every sub-reach from
// the table at its first and last outflow), as a relative residual.
TEST(RoutePulsChannel, ConservesVolume) {
  std::vector<double> storage, outflow;
  curved_table(storage, outflow);
  const std::vector<double> inflow = flood_wave(200, 15.0, 450.0, 20.0);
  const std::vector<double> initial = {15.0, 15.0, 15.0};
  const Routed r = channel(30, storage, outflow, initial, inflow);
  ASSERT_EQ(r.status, 0);
  const double dt = 1800.0;
  double in = 0.0, out = 0.0;
  for (std::size_t t = 1; t < inflow.size(); ++t) {
    in += 0.5 * (inflow[t] + inflow[t - 1]) * dt;
    out += 0.5 * (r.outflow[t] + r.outflow[t - 1]) * dt;
  }
  double change = 0.0;
  for (std::size_t k = 0; k < 3; ++k) {
    change +=
        (storage_at(storage, outflow, r.final_outflows[k]) - storage_at(storage, outflow, initial[k])) / 3.0;
  }
  EXPECT_LT(std::fabs(in - out - change) / in, 1e-9);
  EXPECT_LT(*std::max_element(r.outflow.begin(), r.outflow.end()), 450.0) << "the peak attenuates";
}

TEST(RoutePulsChannel, OnePeriodReturnsTheLastInitialOutflow) {
  const Routed r = channel(60, kStorage, kOutflow, {1.0, 2.5, 3.0}, {7.0});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.outflow, std::vector<double>{3.0});
  EXPECT_EQ(r.final_outflows, (std::vector<double>{1.0, 2.5, 3.0}));
}

// An undefined inflow ordinate makes that and every later outflow of the sub-reach undefined, and the
// sub-reach below inherits them.
TEST(RoutePulsChannel, UndefinedInflowStaysUndefined) {
  const Routed r = channel(60, kStorage, kOutflow, {0.0, 0.0}, {0.0, 4.0, UNDEFINED, 4.0, 4.0, 4.0});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.outflow[1], UNDEFINED);
  for (std::size_t t = 2; t < 6; ++t) EXPECT_EQ(r.outflow[t], UNDEFINED) << t;
  EXPECT_EQ(r.final_outflows, (std::vector<double>{UNDEFINED, UNDEFINED}));
}

// A continuity step that drives SI below 0 is cut to 0; a look-up that gives a negative outflow is cut to 0.
TEST(RoutePulsChannel, CutsAtZero) {
  // Initial outflow 10 (SI 9) and no inflow: SI = 0 + 9 - 10 = -1 -> 0 -> outflow 0.
  const Routed a = channel(60, kStorage, kOutflow, {10.0}, {0.0, 0.0});
  EXPECT_EQ(a.outflow, (std::vector<double>{10.0, 0.0}));
  // Rows (S, O) = (0, -2), (3600, 2): SI -1 and 2. Initial outflow 1.5 has SI 1.625; no inflow gives
  // SI 0.125 and an interpolated outflow of -0.5, cut to 0.
  const Routed b = channel(60, {0.0, 3600.0}, {-2.0, 2.0}, {1.5}, {0.0, 0.0});
  EXPECT_EQ(b.status, 0);
  EXPECT_EQ(b.outflow, (std::vector<double>{1.5, 0.0}));
}

// SI beyond the last row: the look-up fails (message 12), the outflow becomes 0 by the cut, routing goes on
// and the last failure's text stands over the look-up's own message.
TEST(RoutePulsChannel, StorageIndicationBeyondTheTable) {
  const Routed r = channel(60, kStorage, kOutflow, {0.0}, {0.0, 20.0, 20.0});
  EXPECT_EQ(r.status, status_of(17, 12, 4));
  EXPECT_EQ(r.outflow, (std::vector<double>{0.0, 0.0, 0.0}));
  EXPECT_EQ(r.message,
            "Error in Storage-Outflow interpolation.\n"
            "Independent variable, 30., is above maximum table value, 9.");
}

TEST(RoutePulsChannel, FailedWorkArray) {
  scratch_fail_nth_request(1);
  const Routed r = channel(60, kStorage, kOutflow, {0.0, 1.0}, {0.0, 4.0, 4.0});
  scratch_fail_nth_request(0);
  EXPECT_EQ(r.status, status_of(17, 11, 4));
  EXPECT_EQ(r.message, "Cannot allocate memory for dynamic arrays.");
  EXPECT_EQ(r.outflow, (std::vector<double>{UNDEFINED, UNDEFINED, UNDEFINED}));
  EXPECT_EQ(r.final_outflows, (std::vector<double>{UNDEFINED, UNDEFINED}));
}

TEST(RoutePulsChannel, RoutesInPlace) {
  std::vector<double> storage, outflow;
  curved_table(storage, outflow);
  const std::vector<double> inflow = flood_wave(60, 20.0, 300.0, 10.0);
  const Routed apart = channel(30, storage, outflow, {20.0, 20.0}, inflow);
  std::vector<double> in_place = inflow, final_outflows(2);
  const std::vector<double> initial = {20.0, 20.0};
  std::int32_t status = -1;
  char text[40];
  ROUTEPULSCHANNEL(30, storage, outflow, initial, final_outflows, in_place, in_place, status, Text(text, 40));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(in_place, apart.outflow);
}

// ---- Channel with seepage loss ------------------------------------------------------------------------

// A loss elevation above every table elevation: no step has water above it, and the hydrograph is the
// channel's.
TEST(RoutePulsChannelWithLoss, LossElevationAboveTheTableIsThePlainChannel) {
  std::vector<double> storage, outflow;
  curved_table(storage, outflow);
  std::vector<double> elevation;
  for (double o : outflow) elevation.push_back(50.0 + std::sqrt(o));
  const std::vector<double> inflow = flood_wave(90, 20.0, 400.0, 12.0);
  const Routed plain = channel(30, storage, outflow, {20.0, 20.0}, inflow);
  const Routed lossy = channel_with_loss(30, storage, outflow, elevation, 1000.0, 0.01, {20.0, 20.0}, inflow);
  EXPECT_EQ(lossy.status, 0);
  EXPECT_EQ(lossy.outflow, plain.outflow);
  EXPECT_EQ(lossy.final_outflows, plain.final_outflows);
}

// Worked by hand with loss elevation 100.5 and rate 1e-5: period 2 has SI 2, table outflow 2, elevation 101,
// storage (2 - 1) x 3600 over a height of 0.5, a loss of 0.072; period 3 has SI 4, outflow 4, elevation 102,
// storage 7200 over 1.5, a loss of 0.048.
TEST(RoutePulsChannelWithLoss, HandWorkedSteps) {
  const Routed r = channel_with_loss(60, kStorage, kOutflow, kElevation, 100.5, 1e-5, {0.0}, {0.0, 4.0, 4.0});
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.outflow.size(), 3u);
  EXPECT_EQ(r.outflow[0], 0.0);
  EXPECT_NEAR(r.outflow[1], 2.0 - 0.072, 1e-12);
  EXPECT_NEAR(r.outflow[2], 4.0 - 0.048, 1e-12);
  EXPECT_EQ(r.final_outflows, std::vector<double>{4.0}) << "before the loss";
}

// The initial outflow is net of the loss: the table outflow it stands for solves Ot = Q0 + loss(Ot), the loss
// formed from the storage of one sub-reach. With one period the final outflows are those Ot.
TEST(RoutePulsChannelWithLoss, InitialConditionUsesTheStorageOfOneSubReach) {
  const double rate = 2e-5, loss_elevation = 100.5, q0 = 3.0;
  auto loss = [&](double ot, double share) {
    const double s = storage_at(kStorage, kOutflow, ot) / share;
    const double e = storage_at(kElevation, kOutflow, ot);
    return rate * s / (e - loss_elevation);
  };
  for (std::size_t reaches : {1u, 2u, 3u}) {
    const Routed r = channel_with_loss(60, kStorage, kOutflow, kElevation, loss_elevation, rate,
                                       std::vector<double>(reaches, q0), {q0});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.outflow, std::vector<double>{q0});
    for (double ot : r.final_outflows) {
      EXPECT_GT(ot, q0);
      EXPECT_NEAR(ot - loss(ot, static_cast<double>(reaches)), q0, 1e-4 * ot) << reaches;
    }
  }
}

// Unlike the plain channel, an outflow look-up beyond the table leaves the outflow undefined, and so every
// later ordinate.
TEST(RoutePulsChannelWithLoss, StorageIndicationBeyondTheTable) {
  const Routed r =
      channel_with_loss(60, kStorage, kOutflow, kElevation, 100.5, 1e-5, {0.0}, {0.0, 20.0, 2.0});
  EXPECT_EQ(r.status, status_of(18, 12, 4));
  EXPECT_EQ(r.outflow, (std::vector<double>{0.0, UNDEFINED, UNDEFINED}));
  EXPECT_EQ(r.message,
            "Error in Storage-Outflow interpolation.\n"
            "Independent variable, 10., is above maximum table value, 9.");
}

TEST(RoutePulsChannelWithLoss, InitialOutflowBeyondTheTable) {
  const Routed r = channel_with_loss(60, kStorage, kOutflow, kElevation, 100.5, 1e-5, {12.0}, {12.0, 12.0});
  EXPECT_EQ(r.status, status_of(18, 12, 4));
  EXPECT_EQ(r.message.substr(0, 40), "Error in Storage-Outflow interpolation.\n");
}

TEST(RoutePulsChannelWithLoss, FailedWorkArray) {
  scratch_fail_nth_request(1);
  const Routed r = channel_with_loss(60, kStorage, kOutflow, kElevation, 100.5, 1e-5, {0.0}, {0.0, 4.0});
  scratch_fail_nth_request(0);
  EXPECT_EQ(r.status, status_of(18, 11, 4));
  EXPECT_EQ(r.message, "Cannot allocate memory for dynamic arrays.");
  EXPECT_EQ(r.outflow, (std::vector<double>{UNDEFINED, UNDEFINED}));
  EXPECT_EQ(r.final_outflows, std::vector<double>{UNDEFINED});
}

// ---- Reservoir ----------------------------------------------------------------------------------------

// The same steps as the channel by hand; storage = (SI - O / 2) x 3600.
TEST(RoutePulsReservoir, HandWorkedSteps) {
  const Routed r = reservoir(60, kStorage, kOutflow, 0.0, {0.0, 4.0, 4.0, 0.0, 0.0});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.outflow, (std::vector<double>{0.0, 2.0, 4.0, 2.0, 0.0}));
  EXPECT_EQ(r.storage, (std::vector<double>{0.0, 3600.0, 7200.0, 3600.0, 0.0}));
}

TEST(RoutePulsReservoir, OnePeriodIsTheInitialState) {
  const Routed r = reservoir(60, kStorage, kOutflow, 5400.0, {9.0});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.outflow, std::vector<double>{3.0});
  EXPECT_EQ(r.storage, std::vector<double>{5400.0});
}

TEST(RoutePulsReservoir, ConservesVolumeAndAttenuates) {
  std::vector<double> storage, outflow;
  curved_table(storage, outflow);
  const std::vector<double> inflow = flood_wave(300, 10.0, 420.0, 25.0);
  const double s0 = storage_at(storage, outflow, 10.0);
  const Routed r = reservoir(20, storage, outflow, s0, inflow);
  ASSERT_EQ(r.status, 0);
  const double dt = 1200.0;
  double in = 0.0, out = 0.0;
  for (std::size_t t = 1; t < inflow.size(); ++t) {
    in += 0.5 * (inflow[t] + inflow[t - 1]) * dt;
    out += 0.5 * (r.outflow[t] + r.outflow[t - 1]) * dt;
  }
  EXPECT_LT(std::fabs(in - out - (r.storage.back() - r.storage.front())) / in, 1e-9);
  for (std::size_t t = 0; t < inflow.size(); ++t) {
    EXPECT_NEAR(r.storage[t], storage_at(storage, outflow, r.outflow[t]), 1e-6 * (1.0 + r.storage[t])) << t;
  }
  EXPECT_LT(*std::max_element(r.outflow.begin(), r.outflow.end()), 420.0);
}

TEST(RoutePulsReservoir, UndefinedInflowStaysUndefined) {
  const Routed r = reservoir(60, kStorage, kOutflow, 0.0, {0.0, 4.0, UNDEFINED, 4.0});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.outflow[1], 2.0);
  EXPECT_EQ(r.outflow[2], UNDEFINED);
  EXPECT_EQ(r.outflow[3], UNDEFINED);
  EXPECT_EQ(r.storage[2], UNDEFINED);
  EXPECT_EQ(r.storage[3], UNDEFINED);
}

// An initial storage beyond the table fails both initial look-ups; the outflow there is undefined and so is
// everything after it.
TEST(RoutePulsReservoir, InitialStorageBeyondTheTable) {
  const Routed r = reservoir(60, kStorage, kOutflow, 20000.0, {0.0, 4.0});
  EXPECT_EQ(r.status, status_of(19, 12, 4));
  EXPECT_EQ(r.message,
            "Error in Storage-Outflow interpolation.\n"
            "Independent variable, 20000., is above maximum table value, 14400.");
  EXPECT_EQ(r.outflow, (std::vector<double>{UNDEFINED, UNDEFINED}));
  EXPECT_EQ(r.storage, (std::vector<double>{20000.0, UNDEFINED}));
}

// A step of no time, or one running backwards, has no storage indication: an error with the failure
// outputs, whatever the table and inflow (an initial storage beyond the table included).
TEST(RoutePulsReservoir, IntervalOfZeroOrLessIsAnError) {
  struct Case {
    std::int32_t interval;
    double initial_storage;
    const char* message;
  } const cases[] = {
      {0, 0.0, "Time interval is zero or negative: 0"},
      {-15, 3600.0, "Time interval is zero or negative: -15"},
      {-2147483647 - 1, 20000.0, "Time interval is zero or negative: -2147483648"},
  };
  for (const Case& c : cases) {
    const Routed r = reservoir(c.interval, kStorage, kOutflow, c.initial_storage, {0.0, 4.0, 4.0});
    EXPECT_EQ(r.status, status_of(19, 13, 4)) << c.interval;
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.outflow, (std::vector<double>{UNDEFINED, UNDEFINED, UNDEFINED})) << c.interval;
    EXPECT_EQ(r.storage, (std::vector<double>{UNDEFINED, UNDEFINED, UNDEFINED})) << c.interval;
  }
}

TEST(RoutePulsReservoir, FailedWorkArray) {
  scratch_fail_nth_request(1);
  const Routed r = reservoir(60, kStorage, kOutflow, 0.0, {0.0, 4.0, 4.0});
  scratch_fail_nth_request(0);
  EXPECT_EQ(r.status, status_of(19, 11, 4));
  EXPECT_EQ(r.message, "Cannot allocate memory for dynamic arrays.");
  EXPECT_EQ(r.outflow, (std::vector<double>{UNDEFINED, UNDEFINED, UNDEFINED}));
  EXPECT_EQ(r.storage, (std::vector<double>{UNDEFINED, UNDEFINED, UNDEFINED}));
}

}  // namespace
}  // namespace quorvale
