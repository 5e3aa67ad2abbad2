// ROUTEPULSCHANNELWITHLOSS
//
// Modified Puls routing of a channel reach in NS equal sub-reaches, as ROUTEPULSCHANNEL, with a seepage loss
// taken out of each sub-reach whenever its water surface stands above a loss elevation. The loss is the
// loss rate times the wetted plan area of the sub-reach, its storage divided by the height of the surface
// above the loss elevation.
//
// Arguments, in order:
//   interval_minutes  in   int32       minutes between ordinates; dt = interval x 60 seconds
//   table_storage     in   double[NT]  storage of the whole reach at each row, flow unit x seconds
//   table_outflow     in   double[NT]  outflow at each row (before the loss)
//   table_elevation   in   double[NT]  water-surface elevation at each row
//   loss_elevation    in   double      elevation above which water is lost
//   loss_rate         in   double      outflow lost per unit of wetted plan area (length per second)
//   initial_outflows  in   double[NS]  outflow of each sub-reach at the first ordinate, net of the loss
//   final_outflows    out  double[NS]  table outflow of each sub-reach at the last ordinate, before the loss
//   inflow            in   double[NP]  upstream hydrograph
//   outflow           out  double[NP]  routed hydrograph net of the loss; may be the inflow itself
//   status_code       out  int32       0, or routine 18 with the message below
//   message           out  text        the message of a report; left as given when nothing is reported
// NT, NS and NP are the sizes of the spans (the shortest of each group).
//
// The table outflow Ot that an initial (net) outflow stands for solves Ot = initial outflow + loss(Ot); it
// is found by successive substitution, at most 10 passes, to a relative tolerance of 0.0001. Its loss is
// formed from the storage of one sub-reach (the table storage / NS), as in every period.
//
// Status:
//   message 11, severity 4 — the work array cannot be obtained: all outflows and final outflows undefined.
//     Text "Cannot allocate memory for dynamic arrays."
//   message 12, severity 4 — a look-up against the storage or storage-indication column failed. Text "Error
//     in Storage-Outflow interpolation." over the look-up's message
//   message 13, severity 4 — the outflow -> elevation look-up of the initial condition failed ("Error in
//     Outflow-Elevation interpolation.") or a storage-indication -> elevation look-up of a period failed
//     ("Error in Storage-Elevation interpolation.")
// Routing goes on after a failed look-up with the value it gave; the last failure stands. An outflow
// look-up beyond the table gives an undefined outflow, and every later ordinate of the sub-reach is
// undefined as well.
#include <algorithm>
#include <cmath>

#include "routing/puls_lookup.hpp"
#include "routing/routing.hpp"

namespace quorvale {
namespace {

constexpr std::int32_t kStorageLookupFailed = 12;
constexpr std::int32_t kElevationLookupFailed = 13;
constexpr int kMaximumPasses = 10;
constexpr double kRelativeTolerance = 0.0001;

}  // namespace

void ROUTEPULSCHANNELWITHLOSS(std::int32_t interval_minutes, std::span<const double> table_storage,
                              std::span<const double> table_outflow, std::span<const double> table_elevation,
                              double loss_elevation, double loss_rate,
                              std::span<const double> initial_outflows, std::span<double> final_outflows,
                              std::span<const double> inflow, std::span<double> outflow,
                              std::int32_t& status_code, Text message) noexcept {
  std::int32_t message_number = 0;
  const std::size_t rows = std::min({table_storage.size(), table_outflow.size(), table_elevation.size()});
  const std::size_t sub_reaches = std::min(initial_outflows.size(), final_outflows.size());
  const std::size_t periods = std::min(inflow.size(), outflow.size());

  ScratchArray<double> indication_column;
  if (!indication_column.allocate(static_cast<std::int64_t>(rows))) {
    return detail::puls_no_memory(routine::RoutePulsChannelWithLoss, status_code, message,
                                  outflow.first(periods), final_outflows.first(sub_reaches));
  }
  const std::span<const double> table_si(indication_column.data(), rows);
  const std::span<const double> table_s = table_storage.first(rows);
  const std::span<const double> table_o = table_outflow.first(rows);
  const std::span<const double> table_e = table_elevation.first(rows);

  if (outflow.data() != inflow.data()) std::copy_n(inflow.data(), periods, outflow.data());
  const double c = 1.0 / ((static_cast<double>(interval_minutes) / 60.0) * 3600.0);
  const double share = static_cast<double>(sub_reaches);
  if (sub_reaches > 0) {
    for (std::size_t i = 0; i < rows; ++i)
      indication_column[i] = (table_storage[i] / share) * c + 0.5 * table_outflow[i];
  }

  auto failed = [&](std::int32_t number, std::string_view line) {
    message_number = number;
    PREPENDLINETOMESSAGE(line, message, message);
  };

  for (std::size_t k = 0; k < sub_reaches; ++k) {
    const double initial = initial_outflows[k];
    double previous_inflow = UNDEFINED;
    if (periods > 0) {
      previous_inflow = outflow[0];
      outflow[0] = initial;
    }

    // Table outflow of the initial condition: Ot = initial + loss(Ot) by successive substitution.
    double trial = initial;
    double ot = 0.0;  // every pass sets it
    for (int pass = 1;; ++pass) {
      double loss = 0.0;
      if (trial == UNDEFINED) {
        ot = UNDEFINED;
        break;
      }
      double e = 0.0;
      if (!detail::puls_look_up(table_o, table_e, trial, e, status_code, message)) {
        failed(kElevationLookupFailed, "Error in Outflow-Elevation interpolation.");
      }
      const double h = e - loss_elevation;
      if (h > 0.0) {
        double s = 0.0;
        if (!detail::puls_look_up(table_o, table_s, trial, s, status_code, message)) {
          failed(kStorageLookupFailed, "Error in Storage-Outflow interpolation.");
        }
        // The storage of one sub-reach, as in the periods below.
        loss = loss_rate * (s / share) / h;
      }
      ot = loss + initial;
      const double tolerance = kRelativeTolerance * ot;
      if (pass >= kMaximumPasses || std::fabs(ot - trial) <= tolerance) break;
      trial = ot;
    }

    double si = 0.0;
    if (!detail::puls_look_up(table_o, table_si, ot, si, status_code, message)) {
      failed(kStorageLookupFailed, "Error in Storage-Outflow interpolation.");
    }

    for (std::size_t t = 1; t < periods; ++t) {
      const double i = outflow[t];
      double loss = 0.0;
      if (ot == UNDEFINED || previous_inflow == UNDEFINED || i == UNDEFINED) {
        si = UNDEFINED;
        ot = UNDEFINED;
      } else {
        si = 0.5 * (i + previous_inflow) + (si - ot);
        if (si < 0.0) si = 0.0;
        if (!detail::puls_look_up(table_si, table_o, si, ot, status_code, message)) {
          failed(kStorageLookupFailed, "Error in Storage-Outflow interpolation.");
        }
        if (ot != UNDEFINED) {
          if (ot < 0.0) ot = 0.0;
          double e = 0.0;
          if (!detail::puls_look_up(table_si, table_e, si, e, status_code, message)) {
            failed(kElevationLookupFailed, "Error in Storage-Elevation interpolation.");
          }
          const double h = e - loss_elevation;
          if (h > 0.0) {
            const double s = (si - 0.5 * ot) / c;
            loss = loss_rate * s / h;
          }
        }
      }
      outflow[t] = ot == UNDEFINED ? UNDEFINED : std::max(ot - loss, 0.0);
      previous_inflow = i;
    }
    final_outflows[k] = ot;
  }

  ENCODEERRORCODE(routine::RoutePulsChannelWithLoss, message_number, severity_for_message(message_number),
                  status_code);
}

}  // namespace quorvale
