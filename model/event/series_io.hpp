// Reading time series for the model: a CSV file (a header row, ISO 8601 times in the first column) or a
// table of a GeoPackage. Internal to model/event.
#pragma once

#include <cstdint>
#include <string>

#include "event/event.hpp"

namespace quorvale::event::detail {

// Reads `column` (empty: the second column) of a CSV file; times become minutes after `start`. Throws
// std::runtime_error with a message that names the file, the line and what to change.
DataSeries read_csv_series(const std::string& path, const std::string& column, std::int64_t start);

// Reads time_column and value_column of `table` in a GeoPackage (or any SQLite file), ordered by time;
// an optional filter keeps the rows whose filter_column equals filter_value.
DataSeries read_gpkg_series(const std::string& path, const std::string& table, const std::string& time_column,
                            const std::string& value_column, const std::string& filter_column,
                            const std::string& filter_value, std::int64_t start);

}  // namespace quorvale::event::detail
