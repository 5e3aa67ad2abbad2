/*
 * Runs a model, collects its errors and warnings as text, writes the results file and converts
 * results to the model's units for reading back. A run passes through run_session first;
 * write_session then takes that same Session and records either the path written or the reason it
 * failed. summary_row and element_series read the RunResult by element index, which is the
 * element's position in the model. Apart from this, problems_of links a diagnostic's line and
 * column to a dotted TOML key by parsing the model text again and walking the tree.
 */
#include "event/session.hpp"

#include <toml++/toml.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <stdexcept>

#include "frame/frame.hpp"

namespace quorvale::event {

namespace {

// The casts bring the parser's unsigned positions to the int used by diagnostics.
bool begins_at(const toml::source_region& where, int line, int column) {
  return static_cast<int>(where.begin.line) == line && static_cast<int>(where.begin.column) == column;
}

// An empty head gives "reach" rather than ".reach" for keys of the root table.
std::string joined(const std::string& head, const std::string& key) {
  return head.empty() ? key : head + "." + key;
}

// Depth-first: the innermost node whose key or value begins at line:column; `best` is the innermost table
// that begins there, kept in case nothing deeper does.
bool find_key(const toml::node& node, const std::string& path, int line, int column, std::string& found) {
  if (const toml::table* table = node.as_table()) {
    for (auto&& [key, value] : *table) {
      const std::string here = joined(path, std::string(key.str()));
      // The key is tested before its value is entered, so a position on the key itself ends the
      // search there.
      if (begins_at(key.source(), line, column)) {
        found = here;
        return true;
      }
      if (find_key(value, here, line, column, found)) return true;
    }
  } else if (const toml::array* array = node.as_array()) {
    for (std::size_t i = 0; i < array->size(); ++i) {
      if (find_key((*array)[i], path + "[" + std::to_string(i) + "]", line, column, found)) return true;
    }
  }
  // Reached when no child matched, which is what makes the innermost node win over a table or
  // array that begins at the same place.
  if (begins_at(node.source(), line, column)) {
    found = path;
    return true;
  }
  return false;
}

}  // namespace

std::string toml_key_at(const std::string& text, int line, int column) {
  if (line <= 0) return {};
  try {
    const toml::table parsed = toml::parse(text);
    std::string found;
    // The return value is not needed: found stays empty when nothing begins at the position.
    find_key(parsed, "", line, column, found);
    return found;
  } catch (const toml::parse_error&) {
    return {};
  }
}

std::vector<Problem> problems_of(const ModelError& error, const std::string& model_path) {
  std::string text;
  bool read = false;
  std::vector<Problem> problems;
  for (const Diagnostic& d : error.diagnostics()) {
    Problem p{d.file, d.line, d.column, {}, d.message, d.text()};
    if (d.file == model_path && d.line > 0) {
      // The model file is read at the first problem that needs it and then reused, however many
      // problems there are. If it cannot be read, text stays empty and the keys come out empty
      // too.
      if (!read) {
        std::ifstream in(model_path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        text = bytes.str();
        read = true;
      }
      p.key = toml_key_at(text, d.line, d.column);
    }
    problems.push_back(std::move(p));
  }
  return problems;
}

const char* status_name(ElementResult::Status status) noexcept {
  switch (status) {
    case ElementResult::Status::Computed:
      return "computed";
    case ElementResult::Status::Failed:
      return "failed";
    case ElementResult::Status::NotComputed:
      break;
  }
  return "not computed";
}

Session run_session(const Model& model, const RunOptions& options) {
  Session s;
  s.result = run_model(model, options);
  const RunResult& r = s.result;
  for (std::size_t i = 0; i < model.storms.size(); ++i) {
    if (!r.storms[i].error.empty())
      s.errors.push_back("storm '" + model.storms[i].name + "': " + r.storms[i].error);
  }
  for (std::size_t i = 0; i < model.elements.size(); ++i) {
    const Element& e = model.elements[i];
    // Elements that were not computed get no line here, so one failure is not repeated for them.
    if (r.elements[i].status == ElementResult::Status::Failed) {
      s.errors.push_back(std::string(kind_name(e.kind)) + " '" + e.name + "': " + r.elements[i].error);
    }
    for (const std::string& w : r.elements[i].warnings) s.warnings.push_back(e.name + ": " + w);
  }
  return s;
}

void write_session(const Model& model, Session& session, const std::string& output, SeriesChoice series) {
  // Both written and write_error keep their values after a cancelled run.
  if (session.result.cancelled) return;
  try {
    session.written = write_run_geopackage(model, session.result, output, series);
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so this handler must come first to let memory
    // exhaustion reach the caller instead of becoming a write error.
    throw;
  } catch (const std::exception& e) {
    session.write_error = e.what();
  }
}

SummaryRow summary_row(const Model& model, const RunResult& result, std::size_t element) {
  const UnitSystem u = model.control.units;
  const Element& e = model.elements.at(element);
  const ElementResult& r = result.elements.at(element);
  const Summary& s = r.summary;
  // NaN and infinity become an absent value.
  auto finite = [](double v) { return std::isfinite(v) ? std::optional<double>(v) : std::nullopt; };
  auto converted = [&](const std::optional<double>& v, const char* unit) {
    return v ? finite(to_output_units(u, unit, *v)) : std::nullopt;
  };
  SummaryRow row;
  row.element = e.name;
  row.kind = kind_name(e.kind);
  row.downstream = e.downstream_name;
  row.status = status_name(r.status);
  row.drainage_area = finite(to_output_units(u, "km2", e.drainage_area));
  const bool computed = r.status == ElementResult::Status::Computed;
  // An undefined peak leaves the peak, its time and the volume absent together.
  if (computed && s.peak_flow != UNDEFINED) {
    row.peak_flow = finite(to_output_units(u, "m3/s", s.peak_flow));
    // The model's time is in minutes: a peak at 90.0 adds 5400 seconds to the start.
    row.time_of_peak = model.control.start + static_cast<std::int64_t>(s.time_of_peak * 60.0);
    row.volume = finite(to_output_units(u, "m3", s.volume));
  }
  if (computed) {
    row.depth = converted(s.depth, "mm");
    row.precipitation = converted(s.precipitation_depth, "mm");
    row.excess = converted(s.excess_depth, "mm");
    // These measures are ratios and percentages, so they skip the unit conversion.
    auto plain = [&](const std::optional<double>& v) { return v ? finite(*v) : std::nullopt; };
    row.nash_sutcliffe = plain(s.nash_sutcliffe);
    row.kling_gupta = plain(s.kling_gupta);
    row.peak_error_percent = plain(s.peak_error_percent);
    row.volume_error_percent = plain(s.volume_error_percent);
  }
  row.warning_count = r.warnings.size();
  row.error = r.error;
  return row;
}

std::optional<std::vector<double>> element_series(const Model& model, const RunResult& result,
                                                  std::size_t element, const std::string& quantity) {
  const Quantity* q = result.elements.at(element).find(quantity);
  if (q == nullptr) return std::nullopt;
  std::vector<double> values = to_output_units(model.control.units, q->unit, q->values);
  for (double& v : values) {
    // The comparison runs on converted values, so it relies on to_output_units passing UNDEFINED
    // through unchanged.
    if (v == UNDEFINED || !std::isfinite(v)) v = std::numeric_limits<double>::quiet_NaN();
  }
  return values;
}

}  // namespace quorvale::event
