// ROUTEPULSRESERVOIR
//
// Routes an inflow hydrograph through a reservoir by the modified Puls (storage-indication) method, from an
// initial storage, returning the outflow and the storage hydrographs.
//
// Arguments, in order:
//   interval_minutes  in   int32       minutes between ordinates, > 0; dt = interval x 60 seconds (0 or
//                                      less is message 13: storage indication divides by dt)
//   table_storage     in   double[NT]  storage at each table row, flow unit x seconds (m3 with m3/s), rising
//   table_outflow     in   double[NT]  outflow at each row, rising
//   initial_storage   in   double      storage at the first ordinate, in the table's storage unit
//   inflow            in   double[NP]  inflow hydrograph
//   outflow           out  double[NP]  outflow hydrograph; ordinate 1 is the outflow at the initial storage.
//                                      May be the inflow itself.
//   storage           out  double[NP]  storage hydrograph; ordinate 1 is the initial storage
//   status_code       out  int32       0, or routine 19 with the message below
//   message           out  text        the message of a report; left as given when nothing is reported
// NT is the shorter of the table's spans, NP the shortest of the three hydrographs.
//
// Storage indication of a row: SI = S / dt + O / 2. Over one step SI(t) = (I(t-1) + I(t)) / 2 + SI(t-1) -
// O(t-1); O(t) is looked up from SI(t), and the storage is S(t) = (SI(t) - O(t) / 2) dt. An SI below 0 is cut
// to 0 and so is an outflow below 0 (an undefined look-up result included).
//
// Status:
//   message 11, severity 4 — the work array cannot be obtained: every outflow and storage ordinate undefined.
//     Text "Cannot allocate memory for dynamic arrays."
//   message 12, severity 4 — a look-up in the table failed (a value outside it): routing goes on with the
//     value the look-up gave. Text "Error in Storage-Outflow interpolation." over the look-up's own message;
//     the last failure stands.
//   message 13, severity 4 — interval 0 or less: every outflow and storage ordinate undefined, as when the
//     work array fails; a step of no time (or running backwards) has no storage indication, and the
//     storages would come back not a number. Text "Time interval is zero or negative:", a blank and the
//     interval given.
// An undefined ordinate is not an error: from it on every outflow and storage ordinate is undefined.
#include <algorithm>

#include "routing/puls_lookup.hpp"
#include "routing/routing.hpp"

namespace quorvale {
namespace {

constexpr std::int32_t kLookupFailed = 12;
constexpr std::int32_t kIntervalNotPositive = 13;

}  // namespace

void ROUTEPULSRESERVOIR(std::int32_t interval_minutes, std::span<const double> table_storage,
                        std::span<const double> table_outflow, double initial_storage,
                        std::span<const double> inflow, std::span<double> outflow, std::span<double> storage,
                        std::int32_t& status_code, Text message) noexcept {
  std::int32_t message_number = 0;
  const std::size_t rows = std::min(table_storage.size(), table_outflow.size());
  const std::size_t periods = std::min({inflow.size(), outflow.size(), storage.size()});

  if (interval_minutes <= 0) {
    set_undefined(outflow.first(periods), storage.first(periods));
    APPENDINTEGERTOSTRING("Time interval is zero or negative:", interval_minutes, "", message);
    ENCODEERRORCODE(routine::RoutePulsReservoir, kIntervalNotPositive,
                    severity_for_message(kIntervalNotPositive), status_code);
    return;
  }

  ScratchArray<double> indication_column;
  if (!indication_column.allocate(static_cast<std::int64_t>(rows))) {
    return detail::puls_no_memory(routine::RoutePulsReservoir, status_code, message, outflow.first(periods),
                                  storage.first(periods));
  }
  const std::span<const double> table_si(indication_column.data(), rows);
  const std::span<const double> table_s = table_storage.first(rows);
  const std::span<const double> table_o = table_outflow.first(rows);

  const double c = 1.0 / ((static_cast<double>(interval_minutes) / 60.0) * 3600.0);
  for (std::size_t i = 0; i < rows; ++i) indication_column[i] = c * table_storage[i] + 0.5 * table_outflow[i];

  auto lookup_failed = [&] {
    message_number = kLookupFailed;
    PREPENDLINETOMESSAGE("Error in Storage-Outflow interpolation.", message, message);
  };

  double o = 0.0;
  if (!detail::puls_look_up(table_s, table_o, initial_storage, o, status_code, message)) lookup_failed();
  double si = 0.0;
  if (!detail::puls_look_up(table_s, table_si, initial_storage, si, status_code, message)) lookup_failed();

  if (periods > 0) {
    // The inflow is read before the outflow and storage of the same ordinate are written, so either may be
    // the inflow's storage.
    double previous_inflow = inflow[0];
    outflow[0] = o;
    storage[0] = initial_storage;
    for (std::size_t t = 1; t < periods; ++t) {
      const double i = inflow[t];
      const bool defined = o != UNDEFINED && previous_inflow != UNDEFINED && i != UNDEFINED;
      if (!detail::puls_step(previous_inflow, i, table_si, table_o, si, o, status_code, message))
        lookup_failed();
      const double s = defined ? (si - 0.5 * o) / c : UNDEFINED;
      storage[t] = s;
      outflow[t] = o;
      previous_inflow = i;
    }
  }

  ENCODEERRORCODE(routine::RoutePulsReservoir, message_number, severity_for_message(message_number),
                  status_code);
}

}  // namespace quorvale
