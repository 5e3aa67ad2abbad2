// ROUTEPULSCHANNEL
//
// Routes an inflow hydrograph through a channel reach by the modified Puls (storage-indication) method. The
// reach is split into NS equal sub-reaches, each holding 1 / NS of the table's storage at a given outflow;
// the hydrograph is routed through the first, the result through the second, and so on.
//
// Arguments, in order:
//   interval_minutes  in   int32       minutes between ordinates; the step is dt = interval x 60 seconds
//   table_storage     in   double[NT]  storage of the whole reach at each table row, flow unit x seconds
//                                      (m3 with m3/s), rising with the row
//   table_outflow     in   double[NT]  outflow at each row, rising with the row
//   initial_outflows  in   double[NS]  outflow of each sub-reach at the first ordinate
//   final_outflows    out  double[NS]  outflow of each sub-reach at the last ordinate; feed it back as the
//                                      initial outflows to route a long record in blocks
//   inflow            in   double[NP]  upstream hydrograph
//   outflow           out  double[NP]  routed hydrograph; ordinate 1 is the last sub-reach's initial outflow.
//                                      May be the inflow itself.
//   status_code       out  int32       0, or routine 17 with the message below
//   message           out  text        the message of a report; left as given when nothing is reported
// NT, NS and NP are the sizes of the spans (the shorter of each pair). With NS < 1 the outflow is the inflow.
//
// Storage indication of a row: SI = S / NS / dt + O / 2 (half of 2S/dt + O). Over one step the continuity
// equation gives SI(t) = (I(t-1) + I(t)) / 2 + SI(t-1) - O(t-1), and O(t) is looked up from SI(t) in the
// table. An SI below 0 is cut to 0 and so is an outflow below 0 (an undefined look-up result included).
//
// Status:
//   message 11, severity 4 — the work array cannot be obtained: every outflow ordinate and final outflow is
//     undefined. Text "Cannot allocate memory for dynamic arrays."
//   message 12, severity 4 — a look-up in the table failed (a value outside it): routing goes on with the
//     value the look-up gave. Text "Error in Storage-Outflow interpolation." over the look-up's own message;
//     the last failure stands.
// An undefined ordinate is not an error: from it on, every outflow of that sub-reach (and of those below)
// is undefined.
#include <algorithm>

#include "routing/puls_lookup.hpp"
#include "routing/routing.hpp"

namespace quorvale {
namespace {

constexpr std::int32_t kLookupFailed = 12;

}  // namespace

void ROUTEPULSCHANNEL(std::int32_t interval_minutes, std::span<const double> table_storage,
                      std::span<const double> table_outflow, std::span<const double> initial_outflows,
                      std::span<double> final_outflows, std::span<const double> inflow,
                      std::span<double> outflow, std::int32_t& status_code, Text message) noexcept {
  status_code = 0;
  std::int32_t message_number = 0;
  const std::size_t rows = std::min(table_storage.size(), table_outflow.size());
  const std::size_t sub_reaches = std::min(initial_outflows.size(), final_outflows.size());
  const std::size_t periods = std::min(inflow.size(), outflow.size());

  ScratchArray<double> indication_column;
  if (!indication_column.allocate(static_cast<std::int64_t>(rows))) {
    return detail::puls_no_memory(routine::RoutePulsChannel, status_code, message, outflow.first(periods),
                                  final_outflows.first(sub_reaches));
  }
  const std::span<const double> table_si(indication_column.data(), rows);
  const std::span<const double> table_o = table_outflow.first(rows);

  if (outflow.data() != inflow.data()) std::copy_n(inflow.data(), periods, outflow.data());
  if (sub_reaches > 0) {
    const double c = 1.0 / ((static_cast<double>(interval_minutes) / 60.0) * 3600.0);
    const double share = static_cast<double>(sub_reaches);
    for (std::size_t i = 0; i < rows; ++i) {
      indication_column[i] = (table_storage[i] / share) * c + 0.5 * table_outflow[i];
    }
  }

  auto lookup_failed = [&] {
    message_number = kLookupFailed;
    PREPENDLINETOMESSAGE("Error in Storage-Outflow interpolation.", message, message);
  };

  for (std::size_t k = 0; k < sub_reaches; ++k) {
    double o = initial_outflows[k];
    double previous_inflow = UNDEFINED;
    if (periods > 0) {
      previous_inflow = outflow[0];
      outflow[0] = o;
    }
    double si = 0.0;
    if (!detail::puls_look_up(table_o, table_si, o, si, status_code, message)) lookup_failed();

    for (std::size_t t = 1; t < periods; ++t) {
      const double i = outflow[t];
      if (!detail::puls_step(previous_inflow, i, table_si, table_o, si, o, status_code, message))
        lookup_failed();
      outflow[t] = o;
      previous_inflow = i;
    }
    final_outflows[k] = o;
  }

  ENCODEERRORCODE(routine::RoutePulsChannel, message_number, severity_for_message(message_number),
                  status_code);
}

}  // namespace quorvale
