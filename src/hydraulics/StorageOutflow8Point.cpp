// STORAGEOUTFLOW8POINT
//
// Storage-outflow-elevation table of a channel reach from its eight-point cross-section: storage is the flow
// area times the reach length, outflow the normal flow at that stage.
//
// Arguments, in order:
//   reach_length          in   double     reach length, length unit of the section
//   slope                 in   double     channel slope; > 0
//   stations              in   double[8]  eight-point section (see CONVEYANCE8POINT)
//   elevations            in   double[8]
//   mannings_n            in   double[3]
//   top_elevation_wanted  in   double     top of the table when it lies strictly between the invert and the
//                                         crest (the highest point); otherwise the crest is the top
//   storage               out  double[N]  length^3 (m3 with m3/s, the unit the Puls routers expect)
//   outflow               out  double[N]  length^3 per second
//   elevation             out  double[N]  water-surface elevation of each row: row 1 at the invert, then
//                                         N - 1 equal steps up to the top, by repeated addition of the step
//   status_code           out  int32      0, or routine 33 with the message below
//   message               out  text       the message of a report; left as given when nothing is reported
// N is the common size of the three output spans (the smallest, should they differ). With N < 1 nothing is
// written; with N = 1 only row 1 (invert, storage 0, outflow 0).
//
// Status (routine 33, severity 4; the message text has the first line "Cannot compute storage-outflow table
// from 8-point cross-section;" in front of the reason):
//   message 11 or 12, severity 4 — a conveyance evaluation failed (a wet subsection with n <= 0; stations out
//     of order), with CONVEYANCE8POINT's message: storage and outflow undefined from that row on
//   message 13, severity 4 — slope <= 0 (or not a number), found at the first row whose conveyance succeeds,
//     with the text "Channel slope is zero or negative: <S>": that row's outflow undefined and its storage
//     computed; later rows undefined
// The elevation column is always complete.
#include <algorithm>
#include <cmath>

#include "hydraulics/hydraulics.hpp"

namespace quorvale {
namespace {
constexpr std::int32_t kSlopeNotPositive = 13;
}  // namespace

void STORAGEOUTFLOW8POINT(double reach_length, double slope, SectionStations stations,
                          SectionElevations elevations, SectionRoughness mannings_n,
                          double top_elevation_wanted, std::span<double> storage, std::span<double> outflow,
                          std::span<double> elevation, std::int32_t& status_code, Text message) noexcept {
  std::int32_t message_number = 0;
  std::int32_t severity = 0;
  status_code = 0;
  const std::size_t rows = std::min({storage.size(), outflow.size(), elevation.size()});
  if (rows == 0) return;

  const double invert = detail::section_invert(elevations);
  double crest = elevations[0];
  for (std::size_t j = 1; j < SECTION_POINTS; ++j) {
    if (elevations[j] > crest) crest = elevations[j];
  }
  const double top =
      top_elevation_wanted > invert && top_elevation_wanted < crest ? top_elevation_wanted : crest;

  elevation[0] = invert;
  storage[0] = 0.0;
  outflow[0] = 0.0;
  if (rows > 1) {
    const double dz = (top - invert) / static_cast<double>(rows - 1);
    for (std::size_t i = 1; i < rows; ++i) {
      elevation[i] = elevation[i - 1] + dz;
      double area = 0.0;
      double conveyance = 0.0;
      double top_width = 0.0;
      CONVEYANCE8POINT(elevation[i], stations, elevations, mannings_n, area, conveyance, top_width,
                       status_code, message);
      if (status_code != 0) DECODEERRORCODE(status_code, Text(), message_number, severity);
      // Once a row has failed the severity stays, so every later row is undefined as well.
      if (severity == SEVERITY_ERROR) {
        storage[i] = UNDEFINED;
        outflow[i] = UNDEFINED;
      } else {
        storage[i] = area * reach_length;
        if (slope > 0.0) {
          outflow[i] = std::sqrt(slope) * conveyance;
        } else {
          message_number = kSlopeNotPositive;
          severity = SEVERITY_ERROR;
          message = "Channel slope is zero or negative:";
          APPENDDOUBLETOSTRING(message, slope, " ", message);
          outflow[i] = UNDEFINED;
        }
      }
    }
  }

  if (message_number != 0) {
    ENCODEERRORCODE(routine::StorageOutflow8Point, message_number, severity, status_code);
    PREPENDLINETOMESSAGE("Cannot compute storage-outflow table from 8-point cross-section;", message,
                         message);
  }
}

}  // namespace quorvale
