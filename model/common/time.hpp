// Times as every file of the model layer writes them: one ISO-8601 grammar (model/README.md, "Times"),
// checked against the proleptic Gregorian calendar, held as seconds or milliseconds since
// 1970-01-01T00:00:00 UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvale::common {

// Days from 1970-01-01 of a proleptic Gregorian date, and back (eras of 400 years of 146097 days).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) noexcept;
void civil_from_days(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) noexcept;

bool is_leap_year(std::int64_t year) noexcept;
// 28 to 31; 0 for a month outside 1 to 12.
unsigned days_in_month(std::int64_t year, unsigned month) noexcept;

struct Time {
  std::int64_t milliseconds = 0;  // since 1970-01-01T00:00:00 UTC
  bool has_offset = false;        // the text gave Z or an offset
  // Whole seconds, the fraction rounded half away from zero.
  std::int64_t seconds() const noexcept;
};

// YYYY-MM-DD, then optionally T (t, or one blank) and HH:MM, :SS, a fraction .ddd or ,ddd (kept to the
// millisecond), then optionally Z (z) or an offset +HH:MM, +HHMM or +HH (or -), which is taken off to
// give UTC. Without an offset the time is UTC. Empty when the text is not such a time or names no real
// instant (2021-02-30, 24:00, 12:60).
std::optional<Time> parse_iso8601(std::string_view text) noexcept;

// "YYYY-MM-DDTHH:MM:SS" of seconds since 1970 (UTC), with a final Z when `zone` is true.
std::string format_iso8601(std::int64_t seconds, bool zone = false);

}  // namespace quorvale::common
