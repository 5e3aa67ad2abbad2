// Reading an ensemble file, drawing its members and writing each member's model file. A member's model
// file is the model file's own text with the drawn values put in place of the old ones (and data-file
// paths made absolute), so that comments and the order of the elements stay as they were.
#include <toml++/toml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numeric>
#include <set>
#include <sstream>

#include "ensemble/ensemble.hpp"
#include "ensemble/sampling.hpp"
#include "event/session.hpp"

namespace quorvale::ensemble {

namespace fs = std::filesystem;

namespace {

// The order matters twice: element_path() takes the first kind whose table holds a name, and a
// perturbation without a selector collects its targets kind by kind in this order, which settles
// the order of its draws. Storms are left out, so they are perturbed only when a perturbation
// selects them.
const char* const kKinds[] = {"subbasin", "reach", "reservoir", "junction", "source"};

// Reads in binary mode, so that the text, its SHA-256 and the byte offsets worked out later all
// refer to the same bytes. ok tells whether the file opened; an empty file gives ok = true and an
// empty string.
std::string read_file(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Collects problems instead of throwing, so that one reading can report many of them. Each getter
// records what is wrong and returns an empty value; the caller goes on with what it has and must
// look at diagnostics before it relies on the result.
class Reader {
 public:
  explicit Reader(std::string path) : path_(std::move(path)) {}
  std::vector<Diagnostic> diagnostics;

  void error(const toml::node& where, std::string message) { error(where.source(), std::move(message)); }
  void error(const toml::source_region& where, std::string message) {
    diagnostics.push_back({path_, static_cast<int>(where.begin.line), static_cast<int>(where.begin.column),
                           std::move(message)});
  }
  // For problems that belong to no single place: line and column 0 stand for the file as a whole.
  void error_at_file(std::string message) { diagnostics.push_back({path_, 0, 0, std::move(message)}); }

  // Turns a misspelt key into an error instead of a setting silently left at its default. Each
  // unknown key is reported at its own place, with the list of the keys the table takes.
  void only_keys(const toml::table& table, const std::string& what,
                 std::initializer_list<const char*> allowed) {
    for (auto&& [key, node] : table) {
      const std::string_view name = key.str();  // a lambda may not capture a structured binding before C++20
      if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return name == a; })) {
        std::string names;
        for (const char* a : allowed) names += std::string(names.empty() ? "" : ", ") + a;
        error(key.source(),
              what + " has no key '" + std::string(key.str()) + "'; the keys it takes are: " + names + ".");
      }
    }
  }

  // Takes a TOML integer or float, so 1 and 1.0 mean the same here. The infinities and nan that
  // TOML allows are refused. An empty result means either that the key is absent or that its value
  // was reported; 'required' decides only whether absence is an error.
  std::optional<double> number(const toml::table& t, const char* key, const std::string& what,
                               bool required) {
    const toml::node* node = t.get(key);
    if (node == nullptr) {
      if (required) error(t, what + " needs '" + key + "' (a number).");
      return std::nullopt;
    }
    std::optional<double> v;
    if (node->is_floating_point()) v = node->as_floating_point()->get();
    if (node->is_integer()) v = static_cast<double>(node->as_integer()->get());
    if (!v || !std::isfinite(*v)) {
      error(*node, what + ": '" + key + "' must be a finite number.");
      return std::nullopt;
    }
    return v;
  }

  std::optional<std::string> text(const toml::table& t, const char* key, const std::string& what,
                                  bool required) {
    const toml::node* node = t.get(key);
    if (node == nullptr) {
      if (required) error(t, what + " needs '" + key + "' (a text in quotes).");
      return std::nullopt;
    }
    if (!node->is_string()) {
      error(*node, what + ": '" + key + "' must be a text in quotes.");
      return std::nullopt;
    }
    return node->as_string()->get();
  }

  // An absent key gives an empty list and no error. An item that is not a text is reported and
  // left out while the others are kept, so that the caller can still check those.
  std::vector<std::string> texts(const toml::table& t, const char* key, const std::string& what) {
    std::vector<std::string> out;
    const toml::node* node = t.get(key);
    if (node == nullptr) return out;
    const toml::array* a = node->as_array();
    if (a == nullptr) {
      error(*node, what + ": '" + key + "' must be a list of texts, [\"A\", \"B\"].");
      return out;
    }
    for (const auto& item : *a) {
      if (!item.is_string()) {
        error(item, what + ": every item of '" + key + "' must be a text in quotes.");
        continue;
      }
      out.push_back(item.as_string()->get());
    }
    return out;
  }

  // All or nothing, unlike texts(): one bad item empties the result, because callers match the
  // items by position (weights to values, a matrix row to its names) and a shortened list would
  // shift them. An empty list is an error too.
  std::optional<std::vector<double>> numbers(const toml::node& node, const std::string& what) {
    const toml::array* a = node.as_array();
    if (a == nullptr || a->empty()) {
      error(node, what + " must be a list of numbers, [1.0, 2.0].");
      return std::nullopt;
    }
    std::vector<double> out;
    for (const auto& item : *a) {
      std::optional<double> v;
      if (item.is_floating_point()) v = item.as_floating_point()->get();
      if (item.is_integer()) v = static_cast<double>(item.as_integer()->get());
      if (!v || !std::isfinite(*v)) {
        error(item, what + ": every item must be a finite number.");
        return std::nullopt;
      }
      out.push_back(*v);
    }
    return out;
  }

 private:
  std::string path_;
};

// Returns a distribution whose parameters have been checked, or nothing. A missing node gives
// nothing without a message, since load_ensemble() reports that case itself; the other failures
// are recorded here.
std::optional<Distribution> read_distribution(Reader& r, const toml::node* node, const std::string& what) {
  const toml::table* t = node ? node->as_table() : nullptr;
  if (t == nullptr) {
    if (node)
      r.error(*node, what + ": 'distribution' must be a table, { type = \"normal\", mean = 1.0, sd = 0.1 }.");
    return std::nullopt;
  }
  const std::string w = what + ", distribution";
  const auto type = r.text(*t, "type", w, true);
  if (!type) return std::nullopt;
  Distribution d;
  // Reads all the parameters before one of them is tested, so that a table lacking both 'low' and
  // 'high' gets two messages in one go.
  auto need = [&](std::initializer_list<const char*> keys) {
    std::vector<std::optional<double>> v;
    for (const char* k : keys) v.push_back(r.number(*t, k, w, true));
    return v;
  };
  if (*type == "uniform") {
    r.only_keys(*t, w, {"type", "low", "high"});
    auto v = need({"low", "high"});
    if (!v[0] || !v[1]) return std::nullopt;
    // Equal limits are refused as well as reversed ones, so the range always has a width above 0.
    if (!(*v[1] > *v[0])) {
      r.error(*t, w + ": 'high' (" + std::to_string(*v[1]) + ") must be above 'low' (" +
                      std::to_string(*v[0]) + ").");
      return std::nullopt;
    }
    d.kind = Distribution::Kind::Uniform, d.a = *v[0], d.b = *v[1];
  } else if (*type == "normal" || *type == "lognormal") {
    const bool log = *type == "lognormal";
    const char* m = log ? "mean_log" : "mean";
    const char* s = log ? "sd_log" : "sd";
    if (log)
      r.only_keys(*t, w, {"type", "mean_log", "sd_log"});
    else
      r.only_keys(*t, w, {"type", "mean", "sd"});
    auto v = need({m, s});
    if (!v[0] || !v[1]) return std::nullopt;
    if (!(*v[1] > 0.0)) {
      r.error(*t->get(s), w + ": '" + s + "' must be above 0.");
      return std::nullopt;
    }
    d.kind = log ? Distribution::Kind::Lognormal : Distribution::Kind::Normal, d.a = *v[0], d.b = *v[1];
  } else if (*type == "triangular") {
    r.only_keys(*t, w, {"type", "low", "mode", "high"});
    auto v = need({"low", "mode", "high"});
    if (!v[0] || !v[1] || !v[2]) return std::nullopt;
    // The mode may lie on either end, so 0, 0, 1 is accepted; 1, 1, 1 is refused because the
    // triangle would have no width.
    if (!(*v[0] <= *v[1] && *v[1] <= *v[2] && *v[0] < *v[2])) {
      r.error(*t, w + ": give low <= mode <= high with low < high.");
      return std::nullopt;
    }
    d.kind = Distribution::Kind::Triangular, d.a = *v[0], d.b = *v[1], d.c = *v[2];
  } else if (*type == "list") {
    r.only_keys(*t, w, {"type", "values", "weights"});
    const toml::node* values = t->get("values");
    if (values == nullptr) {
      r.error(*t, w + " needs 'values' (a list of numbers).");
      return std::nullopt;
    }
    auto v = r.numbers(*values, w + ": 'values'");
    if (!v) return std::nullopt;
    // Without 'weights' each value counts 1, which makes all the values equally likely.
    std::vector<double> weights(v->size(), 1.0);
    if (const toml::node* given = t->get("weights")) {
      auto g = r.numbers(*given, w + ": 'weights'");
      if (!g) return std::nullopt;
      if (g->size() != v->size()) {
        r.error(*given, w + ": 'weights' has " + std::to_string(g->size()) + " items and 'values' " +
                            std::to_string(v->size()) + "; give one weight per value.");
        return std::nullopt;
      }
      // A single weight of 0 is allowed and gives its value no share. The sum must be above 0
      // because the weights are divided by it below.
      if (std::any_of(g->begin(), g->end(), [](double x) { return x < 0.0; }) ||
          std::accumulate(g->begin(), g->end(), 0.0) <= 0.0) {
        r.error(*given, w + ": the weights must be 0 or more, and not all 0.");
        return std::nullopt;
      }
      weights = *g;
    }
    d.kind = Distribution::Kind::List;
    d.values = *v;
    const double sum = std::accumulate(weights.begin(), weights.end(), 0.0);
    double run = 0.0;
    // Running sums of the scaled weights: weights 1, 1, 2 have the sum 4 and give 0.25, 0.5, 1.
    // The weights need not sum to 1 in the file.
    for (double x : weights) d.cumulative.push_back(run += x / sum);
    // Rounding can leave the running sum a little off 1. Setting the last entry exactly keeps a
    // probability just below 1 from falling past the end of the list.
    d.cumulative.back() = 1.0;
  } else {
    r.error(*t->get("type"),
            w + ": type '" + *type + "' is not known; give uniform, normal, lognormal, triangular or list.");
    return std::nullopt;
  }
  return d;
}

// The node at a dotted key inside a table, or nullptr.
const toml::node* at_key(const toml::table& table, const std::string& dotted) {
  // Goes down one table per dotted part: "loss.constant_rate" looks up "loss", then
  // "constant_rate" inside it. A missing part, or a part before the last that is not a table,
  // gives nullptr.
  const toml::node* node = &table;
  std::size_t from = 0;
  while (node != nullptr) {
    const toml::table* t = node->as_table();
    if (t == nullptr) return nullptr;
    const std::size_t dot = dotted.find('.', from);
    node = t->get(dotted.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
    if (dot == std::string::npos) return node;
    from = dot + 1;
  }
  return nullptr;
}

// Accepts a number or a non-empty array made up of numbers alone. read_numbers() relies on this
// test having passed at load time, since it takes whatever is not an integer to be a float.
bool is_numeric(const toml::node* node) {
  if (node == nullptr) return false;
  if (node->is_number()) return true;
  const toml::array* a = node->as_array();
  if (a == nullptr || a->empty()) return false;
  return std::all_of(a->begin(), a->end(), [](const toml::node& n) { return n.is_number(); });
}

// Drops the part up to the first dot: "subbasin.UpperWest" gives "UpperWest". Without a dot,
// find() gives npos, npos + 1 wraps to 0 and the whole text comes back.
std::string target_name(const std::string& target) {
  return target.substr(target.find('.') + 1);
}

}  // namespace

// What reading the files leaves for drawing the members: the model parsed once.
struct Parsed {
  // The source positions of its nodes are places in Ensemble::model_text, and member_text() cuts
  // that text by them. The tree and the text must therefore stay a pair; changing one alone would
  // put the edits in the wrong places.
  toml::table model;
  // Byte offset at which each line begins, the first being 0: "a\nb" gives 0 and 2. offset_of()
  // uses it to reach a line without scanning from the top.
  std::vector<std::size_t> line_starts;  // of the model's text
};

// A file that cannot be opened or is not TOML throws at once, since nothing more can be read from
// it. Later problems are gathered in r and thrown together near the end. If the model cannot be
// used, 'model' stays empty and the checks that need it are passed over, so that one cause does
// not produce a string of messages.
Ensemble load_ensemble(const std::string& path) {
  Reader r(path);
  Ensemble e;
  e.path = path;
  bool ok = false;
  e.text = read_file(path, ok);
  if (!ok) {
    r.error_at_file("cannot be opened; check the path and that the file can be read.");
    throw ModelError(r.diagnostics);
  }
  e.sha256 = event::sha256_hex(e.text);
  toml::table root;
  try {
    root = toml::parse(e.text, path);
  } catch (const toml::parse_error& err) {
    r.error(err.source(), std::string("not valid TOML: ") + std::string(err.description()));
    throw ModelError(r.diagnostics);
  }
  r.only_keys(root, "the ensemble file",
              {"format_version", "model", "members", "sampling", "seed", "perturb", "correlation",
               "storm_table", "results"});
  if (auto v = r.number(root, "format_version", "the ensemble file", true);
      v && *v != kEnsembleFormatVersion) {
    r.error(*root.get("format_version"), "format_version is " + std::to_string(static_cast<long long>(*v)) +
                                             "; this program reads format_version = 1.");
  }
  if (auto v = r.number(root, "members", "the ensemble file", true)) {
    // The range is tested before the cast to an integer. A refused value leaves e.members at 0,
    // which the later comparison with the number of sampled values takes as "already reported".
    if (*v < 1 || *v > 10000000 || *v != std::floor(*v)) {
      r.error(*root.get("members"), "'members' must be a whole number from 1 to 10000000.");
    } else {
      e.members = static_cast<std::int64_t>(*v);
    }
  }
  if (auto s = r.text(root, "sampling", "the ensemble file", false)) {
    if (*s == "monte-carlo")
      e.latin_hypercube = false;
    else if (*s != "latin-hypercube")
      r.error(*root.get("sampling"),
              "sampling '" + *s + "' is not known; give \"latin-hypercube\" or \"monte-carlo\".");
  }
  // Read as an integer and not through number(), because a double cannot hold every whole number
  // above 2^53 and would change large seeds. For the same reason a seed written as 1.0 is refused.
  if (const toml::node* seed = root.get("seed")) {
    if (!seed->is_integer() || seed->as_integer()->get() < 0) {
      r.error(*seed, "'seed' must be a whole number, 0 or more.");
    } else {
      e.seed = static_cast<std::uint64_t>(seed->as_integer()->get());
    }
  } else {
    r.error(root, "the ensemble file needs 'seed' (a whole number), so that its members can be drawn again.");
  }

  // The model.
  std::optional<toml::table> model;
  if (auto m = r.text(root, "model", "the ensemble file", true)) {
    fs::path p(*m);
    // A relative model path counts from the ensemble file's folder, not from the working
    // directory, so the result is the same wherever the program is started.
    if (p.is_relative()) p = fs::path(path).parent_path() / p;
    e.model_path = p.lexically_normal().string();
    try {
      // The model goes through the full check first. Its text is then parsed again to get a tree
      // with source positions, from the very bytes that were checked and hashed and not from a
      // second reading of the disk.
      const event::Model checked = event::load_model(e.model_path);
      e.model_text = checked.text;
      e.model_sha256 = checked.sha256;
      model = toml::parse(e.model_text, e.model_path);
    } catch (const ModelError& err) {
      r.error(*root.get("model"), "the model " + e.model_path + " is not valid (run quorvale check on it): " +
                                      err.diagnostics().front().text());
    }
  }

  // Perturbations.
  std::set<std::string> names;
  if (const toml::node* node = root.get("perturb")) {
    const toml::array* list = node->as_array();
    if (list == nullptr || !list->is_array_of_tables()) {
      r.error(*node, "'perturb' must be a list of tables: one [[perturb]] section per perturbed key.");
    } else {
      for (std::size_t i = 0; i < list->size(); ++i) {
        const toml::table& t = *(*list)[i].as_table();
        std::string what = "[[perturb]] " + std::to_string(i + 1);
        r.only_keys(t, what,
                    {"name", "key", "element", "elements", "kind", "storm", "storms", "mode", "distribution",
                     "per_element", "within_correlation"});
        Perturbation p;
        p.line = static_cast<int>(t.source().begin.line),
        p.column = static_cast<int>(t.source().begin.column);
        auto name = r.text(t, "name", what, true);
        if (name) {
          what = "[[perturb]] '" + *name + "'";
          // ':' joins a perturbation's name to its target in the names of the sampled values
          // ("loss:UpperWest"), and "storm-table" names the storm draw. Allowing either here could
          // give two sampled values one name, and [correlation] finds them by name.
          if (name->empty() || name->find(':') != std::string::npos || *name == "storm-table") {
            r.error(*t.get("name"), what + ": the name must not be empty, hold ':' or be 'storm-table'.");
          } else if (!names.insert(*name).second) {
            r.error(*t.get("name"), what + ": another perturbation has this name; give each its own.");
          }
          p.name = *name;
        }
        auto key = r.text(t, "key", what, true);
        if (auto mode = r.text(t, "mode", what, true)) {
          if (*mode == "offset")
            p.factor = false;
          else if (*mode != "factor")
            r.error(*t.get("mode"),
                    what + ": mode '" + *mode + "' is not known; give \"factor\" or \"offset\".");
        }
        auto d = read_distribution(r, t.get("distribution"), what);
        if (!t.get("distribution")) r.error(t, what + " needs 'distribution' (a table).");
        if (d) p.distribution = *d;
        if (const toml::node* pe = t.get("per_element")) {
          if (!pe->is_boolean())
            r.error(*pe, what + ": 'per_element' must be true or false.");
          else
            p.per_target = pe->as_boolean()->get();
        }
        // Must come after 'per_element' has been read, because it tests p.per_target: a
        // correlation within the perturbation has a meaning only when its targets have draws of
        // their own.
        if (auto w = r.number(t, "within_correlation", what, false)) {
          if (!p.per_target)
            r.error(*t.get("within_correlation"), what + ": 'within_correlation' needs per_element = true.");
          if (!(*w > -1.0 && *w < 1.0))
            r.error(*t.get("within_correlation"),
                    what + ": 'within_correlation' must be above -1 and below 1.");
          p.within = *w;
        }
        int selectors = 0;
        for (const char* s : {"element", "elements", "kind", "storm", "storms"})
          selectors += t.get(s) != nullptr;
        if (selectors > 1)
          r.error(t, what + ": give at most one of element, elements, kind, storm and storms.");
        // The missing key or model has been reported by now, and without it no target can be
        // looked up. The perturbation is still kept, so that the name of a shared draw is known to
        // [correlation] and does not raise a second, misleading error.
        if (!key || !model) {
          e.perturbations.push_back(std::move(p));
          continue;
        }
        p.key = *key;
        std::vector<std::string> candidates;
        bool explicit_targets = false;
        auto element_path = [&](const std::string& n) -> std::string {
          for (const char* kind : kKinds) {
            if (const toml::table* k = (*model)[kind].as_table(); k && k->get(n))
              return std::string(kind) + "." + n;
          }
          return {};
        };
        // The single and the plural key feed one list. Targets named this way are marked explicit,
        // which makes the number test further down strict for them.
        std::vector<std::string> wanted = r.texts(t, "elements", what);
        if (auto one = r.text(t, "element", what, false)) wanted.push_back(*one);
        std::vector<std::string> storms = r.texts(t, "storms", what);
        if (auto one = r.text(t, "storm", what, false)) storms.push_back(*one);
        if (!wanted.empty()) {
          explicit_targets = true;
          for (const auto& n : wanted) {
            const std::string at = element_path(n);
            if (at.empty())
              r.error(*(t.get("element") ? t.get("element") : t.get("elements")),
                      what + ": the model has no element '" + n + "'.");
            else
              candidates.push_back(at);
          }
        } else if (!storms.empty()) {
          explicit_targets = true;
          for (const auto& n : storms) {
            const toml::table* st = (*model)["storm"].as_table();
            if (st == nullptr || st->get(n) == nullptr)
              r.error(*(t.get("storm") ? t.get("storm") : t.get("storms")),
                      what + ": the model has no storm '" + n + "'.");
            else
              candidates.push_back("storm." + n);
          }
        } else if (auto kind = r.text(t, "kind", what, false)) {
          // "storm" is allowed by hand because kKinds lists elements only.
          if (*kind == "storm" ||
              std::find(std::begin(kKinds), std::end(kKinds), *kind) != std::end(kKinds)) {
            if (const toml::table* k = (*model)[*kind].as_table()) {
              for (auto&& [n, _] : *k) candidates.push_back(*kind + "." + std::string(n.str()));
            }
          } else {
            r.error(*t.get("kind"),
                    what + ": kind '" + *kind +
                        "' is not known; give subbasin, reach, reservoir, junction, source or storm.");
          }
        } else {
          // No selector means the elements of all the kinds in kKinds. toml++ keeps a table's keys
          // sorted, so within a kind the targets come in name order and not in the order of the
          // model file; the per-element draws follow the same order.
          for (const char* kind : kKinds) {
            if (const toml::table* k = (*model)[kind].as_table()) {
              for (auto&& [n, _] : *k) candidates.push_back(std::string(kind) + "." + std::string(n.str()));
            }
          }
        }
        // Keeps the candidates that hold a number, or a list of numbers, at the key. A target
        // named in the file must have one, or it is an error; a candidate found by kind or by
        // default is passed over, so that "loss.constant_rate" can be asked of all elements though
        // only some have it.
        for (const auto& c : candidates) {
          const toml::node* table = at_key(*model, c);
          const toml::node* value = table && table->as_table() ? at_key(*table->as_table(), p.key) : nullptr;
          if (is_numeric(value)) {
            p.targets.push_back(c);
          } else if (explicit_targets) {
            r.error(*t.get("key"),
                    what + ": [" + c + "] has no number or list of numbers at '" + p.key + "'.");
          }
        }
        // Reports a key that none of the searched elements has, most likely a misspelling. After
        // an unknown kind the candidates are empty and the message has been given, so it is not
        // repeated here.
        if (p.targets.empty() && !explicit_targets && !candidates.empty()) {
          r.error(*t.get("key"), what + ": no element of the model has a number at '" + p.key + "'.");
        }
        e.perturbations.push_back(std::move(p));
      }
    }
  }

  // The storm table.
  if (const toml::node* node = root.get("storm_table")) {
    const toml::table* t = node->as_table();
    if (t == nullptr) {
      r.error(*node,
              "'storm_table' must be a table: [storm_table] with storm = \"NAME\" and [[storm_table.row]] "
              "sections.");
    } else {
      r.only_keys(*t, "[storm_table]", {"storm", "row"});
      if (auto s = r.text(*t, "storm", "[storm_table]", true)) {
        // With no usable model st is null, and the condition below leaves the storm's name
        // unchecked instead of calling it unknown.
        const toml::table* st = model ? (*model)["storm"].as_table() : nullptr;
        if (model && (st == nullptr || st->get(*s) == nullptr))
          r.error(*t->get("storm"), "[storm_table]: the model has no storm '" + *s + "'.");
        e.storm_name = *s;
      }
      const toml::array* rows = t->get("row") ? t->get("row")->as_array() : nullptr;
      if (rows == nullptr || !rows->is_array_of_tables() || rows->empty()) {
        r.error(*t,
                "[storm_table] needs at least one [[storm_table.row]] with its weight and the storm's keys.");
      } else {
        double sum = 0.0;
        for (std::size_t i = 0; i < rows->size(); ++i) {
          const toml::table& row = *(*rows)[i].as_table();
          StormRow sr;
          sr.line = static_cast<int>(row.source().begin.line);
          const std::string what = "[[storm_table.row]] " + std::to_string(i + 1);
          if (auto w = r.number(row, "weight", what, true)) {
            if (!(*w > 0.0)) r.error(*row.get("weight"), what + ": 'weight' must be above 0.");
            sr.weight = *w;
            sum += *w;
          }
          // Works on a copy, because 'weight' belongs to the table and not to the storm. What
          // remains is kept as TOML text, which member_text() parses again and lays over the
          // storm's own keys.
          toml::table keys = row;
          keys.erase("weight");
          if (keys.empty())
            r.error(
                row,
                what + " sets no key of the storm; give the keys this storm changes (depths = [...], ...).");
          std::ostringstream text;
          text << keys;
          sr.table = text.str();
          e.storms.push_back(sr);
        }
        // Scales the weights to probabilities: 1 and 3 become 0.25 and 0.75. The test avoids a
        // division by 0 when the rows gave no usable weight.
        if (sum > 0.0) {
          for (auto& sr : e.storms) sr.weight /= sum;
        }
      }
    }
  }

  // The sampled values.
  for (const auto& p : e.perturbations) {
    // This order is a contract with member_text(), which counts through the columns in the same
    // way: perturbations in file order, one column per target or one for all, and the storm table
    // last. A shared "cn" and a per-element "loss" on A and B give cn, loss:A, loss:B,
    // storm-table. Change both places together.
    if (p.per_target) {
      for (const auto& t : p.targets) e.dims.push_back(p.name + ":" + target_name(t));
    } else {
      e.dims.push_back(p.name);
    }
  }
  if (!e.storms.empty()) e.dims.push_back("storm-table");
  const std::size_t n = e.dims.size();
  // Starts from the identity matrix, which asks for no correlation between different sampled
  // values.
  e.correlation.assign(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) e.correlation[i * n + i] = 1.0;
  {
    std::size_t at = 0;
    for (const auto& p : e.perturbations) {
      const std::size_t count = p.per_target ? p.targets.size() : 1;
      // Fills the square block of this perturbation's own columns, leaving the diagonal at 1. With
      // targets at columns 1 to 3 and within = 0.5, the six entries off the diagonal among those
      // columns become 0.5.
      if (p.per_target && p.within != 0.0) {
        for (std::size_t i = at; i < at + count; ++i)
          for (std::size_t j = at; j < at + count; ++j)
            if (i != j) e.correlation[i * n + j] = p.within;
      }
      at += count;
    }
  }
  // Read after the blocks above, so an entry given here replaces the within_correlation of the
  // same pair. Pairs that are not named keep what they had.
  if (const toml::node* node = root.get("correlation")) {
    const toml::table* t = node->as_table();
    if (t == nullptr) {
      r.error(*node, "'correlation' must be a table: names = [...] and matrix = [[...], ...].");
    } else {
      r.only_keys(*t, "[correlation]", {"names", "matrix"});
      const std::vector<std::string> cn = r.texts(*t, "names", "[correlation]");
      // Position in e.dims of each name of the matrix, in the order of 'names', which need not be
      // the order of the dims.
      std::vector<std::size_t> index;
      for (const auto& name : cn) {
        const auto it = std::find(e.dims.begin(), e.dims.end(), name);
        if (it == e.dims.end()) {
          std::string known;
          for (const auto& d : e.dims) known += (known.empty() ? "" : ", ") + d;
          r.error(*t->get("names"), "[correlation]: '" + name + "' is not a sampled value; they are: " +
                                        known + " (a per-element perturbation's values are NAME:ELEMENT).");
        } else {
          index.push_back(static_cast<std::size_t>(it - e.dims.begin()));
        }
      }
      const toml::array* m = t->get("matrix") ? t->get("matrix")->as_array() : nullptr;
      if (m == nullptr) {
        r.error(*t, "[correlation] needs 'matrix', one row of rank correlations per name.");
      } else if (index.size() == cn.size() && !cn.empty()) {
        // Reached only when each name was found, so index has one entry per row and column and the
        // lookups below stay in range.
        if (m->size() != cn.size()) {
          r.error(*m, "[correlation]: 'matrix' has " + std::to_string(m->size()) + " rows for " +
                          std::to_string(cn.size()) + " names.");
        } else {
          for (std::size_t i = 0; i < cn.size(); ++i) {
            auto row = r.numbers((*m)[i], "[correlation]: row " + std::to_string(i + 1) + " of 'matrix'");
            if (!row) continue;
            if (row->size() != cn.size()) {
              r.error((*m)[i], "[correlation]: row " + std::to_string(i + 1) + " of 'matrix' has " +
                                   std::to_string(row->size()) + " values for " + std::to_string(cn.size()) +
                                   " names.");
              continue;
            }
            for (std::size_t j = 0; j < cn.size(); ++j) {
              const double v = (*row)[j];
              if (i == j && v != 1.0) r.error((*m)[i], "[correlation]: the diagonal of 'matrix' must be 1.");
              // Exactly 1 or -1 is refused for a pair, because it would tie two values fully
              // together and leave the matrix singular, without a Cholesky factor.
              if (i != j && !(v > -1.0 && v < 1.0))
                r.error((*m)[i], "[correlation]: row " + std::to_string(i + 1) +
                                     ": every correlation must be above -1 and below 1.");
              // Moves the entry from the file's order to that of the dims. With dims a, b and
              // names = ["b", "a"], row 1, column 2 of the file lands at correlation[1 * 2 + 0]. A
              // value reported above is stored as well, which does no harm because loading ends in
              // an exception.
              e.correlation[index[i] * n + index[j]] = v;
            }
          }
          // Compares the two halves once the rows are in place. The comparison is exact, so
          // mirrored entries must read as the same number; j < i visits each pair once.
          for (std::size_t i = 0; i < cn.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
              if (e.correlation[index[i] * n + index[j]] != e.correlation[index[j] * n + index[i]])
                r.error(*m, "[correlation]: 'matrix' must be symmetric: row " + std::to_string(i + 1) +
                                ", column " + std::to_string(j + 1) + " differs from row " +
                                std::to_string(j + 1) + ", column " + std::to_string(i + 1) + ".");
        }
      }
    }
  }
  bool correlated = false;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      correlated = correlated || (i != j && e.correlation[i * n + j] != 0.0);
  // The test below runs on a copy, so that e.correlation keeps the matrix that was asked for.
  std::vector<double> factor = e.correlation;
  // Entries that are each in range may still contradict one another: correlations of 0.9, 0.9 and
  // -0.9 among three values give a determinant of about -2.9, so no draws can have them all. The
  // test waits until nothing else is wrong, since a half-read matrix would fail it for the wrong
  // reason.
  if (correlated && r.diagnostics.empty() && !cholesky(factor, n)) {
    r.error(
        root.get("correlation") ? *root.get("correlation") : static_cast<const toml::node&>(root),
        "the rank correlations asked for (within_correlation and [correlation]) cannot hold together: the "
        "matrix is not positive definite; weaken the strongest ones.");
  }
  // The correlation matrix of m drawn rows has a rank of at most m - 1. Three sampled values
  // therefore need at least four members before the draws' own matrix can be inverted and the
  // ranks rearranged as asked.
  if (correlated && e.members <= static_cast<std::int64_t>(n) && e.members > 0) {
    r.error(*root.get("members"), "rank correlations need more members (" + std::to_string(e.members) +
                                      ") than sampled values (" + std::to_string(n) + ").");
  }

  // Results.
  if (const toml::node* node = root.get("results")) {
    const toml::table* t = node->as_table();
    if (t == nullptr) {
      r.error(*node, "'results' must be a table.");
    } else {
      r.only_keys(*t, "[results]", {"thresholds", "hydrographs"});
      std::optional<event::Model> checked;
      if (model) checked = event::load_model(e.model_path);
      // Says yes to every name when there is no model, so that a bad model is not followed by a
      // complaint about each element. Otherwise an index below the number of elements counts as
      // found.
      auto known = [&](const std::string& name) {
        return !checked || checked->find(name) < checked->elements.size();
      };
      e.hydrographs = r.texts(*t, "hydrographs", "[results]");
      for (const auto& h : e.hydrographs) {
        if (!known(h))
          r.error(*t->get("hydrographs"), "[results]: 'hydrographs': the model has no element '" + h + "'.");
      }
      if (const toml::node* th = t->get("thresholds")) {
        const toml::table* tt = th->as_table();
        if (tt == nullptr) {
          r.error(
              *th,
              "[results]: 'thresholds' must be a table of flows by element, { Outlet = [100.0, 200.0] }.");
        } else {
          for (auto&& [name, flows] : *tt) {
            const std::string element(name.str());
            if (!known(element))
              r.error(name.source(), "[results]: 'thresholds': the model has no element '" + element + "'.");
            if (auto v = r.numbers(flows, "[results]: 'thresholds." + element + "'"))
              e.thresholds[element] = *v;
          }
        }
      }
    }
  }
  for (const auto& p : e.perturbations) {
    for (const auto& t : p.targets) {
      // Two sources for the same storm would compete: the row is laid over the storm's text, while
      // a perturbation rewrites the numbers of the storm as the model has it. The case is refused,
      // whichever key the perturbation names.
      if (!e.storm_name.empty() && t == "storm." + e.storm_name) {
        r.error_at_file("[[perturb]] '" + p.name + "' changes the storm '" + e.storm_name +
                        "', which the storm table replaces; give its values in the table's rows instead.");
      }
    }
  }
  // An empty list here also means that 'model' holds a value, because a missing or invalid model
  // has left a diagnostic. The dereference below depends on that.
  if (!r.diagnostics.empty()) throw ModelError(r.diagnostics);
  auto parsed = std::make_shared<Parsed>();
  parsed->model = std::move(*model);
  parsed->line_starts.push_back(0);
  for (std::size_t i = 0; i < e.model_text.size(); ++i) {
    if (e.model_text[i] == '\n') parsed->line_starts.push_back(i + 1);
  }
  e.parsed = std::move(parsed);
  return e;
}

// ---- Members ---------------------------------------------------------------------------------------------

namespace {

// A position (1-based line, column in code points) as a byte offset into text.
std::size_t offset_of(const std::string& text, const std::vector<std::size_t>& starts,
                      const toml::source_position& p) {
  if (p.line == 0 || p.line > starts.size()) return text.size();
  std::size_t at = starts[p.line - 1];
  // Columns count code points and the result counts bytes, so each step passes one lead byte and
  // the continuation bytes (10xxxxxx) after it. In a line "é = 1" the digit is at column 5 but 5
  // bytes after the line's start, since é takes two.
  for (std::uint32_t column = 1; column < p.column && at < text.size(); ++column) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return at;
}

std::string number_text(double v, bool integer) {
  // A number written as an integer stays one while its new value is whole: 80 times 1.5 gives
  // "120", but 75 times 1.5 gives "112.5". The limit is just below 2^53, up to which a double
  // holds each whole number exactly, and it keeps the cast within range.
  if (integer && v == std::floor(v) && std::abs(v) < 9.0e15) return std::to_string(static_cast<long long>(v));
  char buffer[64];
  // Without a format or precision, to_chars writes the shortest text that reads back as the same
  // double, whatever the locale. A member read from its file therefore has the same bits as the
  // value computed here.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  std::string s(buffer, ec == std::errc() ? end : buffer);
  // These are TOML's own spellings. The test must come before the next one, which would otherwise
  // turn "inf" into "inf.0".
  if (!std::isfinite(v)) return v != v ? "nan" : (v > 0 ? "inf" : "-inf");
  // TOML reads "12" as an integer; the added ".0" keeps the value a float. A text with an
  // exponent, such as "1e+20", is a float already.
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

// Writes a TOML basic string, in which a backslash starts an escape. A Windows path C:\data must
// come out as "C:\\data" to be read back unchanged.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Replaces the bytes from begin up to, but not including, end of the model's text. With begin
// equal to end it is a pure insertion.
struct Edit {
  std::size_t begin = 0, end = 0;
  std::string text;
};

// The running state of one number or list in the model. It stays as values, not text, until all
// the perturbations have been applied, so that several on one key build on each other without
// rounding through text. 'integer' remembers for each value how the model wrote it.
struct NumberEdit {
  std::size_t end = 0;
  std::vector<double> values;
  std::vector<bool> integer;
  bool array = false;
};

// Appends to 'integer', which must come in empty so that its entries line up with the returned
// values. A single number comes back as a list of one, with 'array' false so that it is written
// without brackets.
std::vector<double> read_numbers(const toml::node& node, std::vector<bool>& integer, bool& array) {
  std::vector<double> out;
  auto one = [&](const toml::node& n) {
    integer.push_back(n.is_integer());
    out.push_back(n.is_integer() ? static_cast<double>(n.as_integer()->get()) : n.as_floating_point()->get());
  };
  if (const toml::array* a = node.as_array()) {
    array = true;
    for (const auto& item : *a) one(item);
  } else {
    array = false;
    one(node);
  }
  return out;
}

}  // namespace

// Gathers every change as a byte range of the untouched model text and applies them in one pass at
// the end. The offsets therefore hold whatever order the changes are found in, and text outside
// the ranges is copied as it stands. The sample must have been drawn from this ensemble, because
// its columns are found by counting and not by name.
std::string member_text(const Ensemble& ensemble, const Sample& sample, std::int64_t k) {
  if (k < 1 || k > ensemble.members) {
    throw std::out_of_range("member " + std::to_string(k) + " is not one of the ensemble's 1 to " +
                            std::to_string(ensemble.members));
  }
  const std::string& text = ensemble.model_text;
  const toml::table& model = ensemble.parsed->model;
  const std::vector<std::size_t>& starts = ensemble.parsed->line_starts;
  std::map<std::size_t, NumberEdit> numbers;  // by begin offset
  std::vector<Edit> edits;
  // Gives the pending edit of a number, reading its values from the parsed model on the first
  // request only. A later perturbation of the same key gets the values already changed. The
  // reference stays valid while others are added, since a std::map does not move its entries.
  auto number_edit = [&](const toml::node& node) -> NumberEdit& {
    const std::size_t begin = offset_of(text, starts, node.source().begin);
    auto [it, fresh] = numbers.try_emplace(begin);
    if (fresh) {
      it->second.end = offset_of(text, starts, node.source().end);
      it->second.values = read_numbers(node, it->second.integer, it->second.array);
    }
    return it->second;
  };
  std::string header = "# Member " + std::to_string(k) + " of " +
                       fs::path(ensemble.path).filename().string() + " (ensemble sha256 " +
                       ensemble.sha256.substr(0, 16) + ", seed " + std::to_string(ensemble.seed) + "):";

  // The storm table's row first: its keys over the storm's own.
  if (!ensemble.storms.empty()) {
    // Members count from 1 and the sample's rows from 0, here as in the perturbations below.
    const std::int64_t row = sample.storm_row[static_cast<std::size_t>(k - 1)];
    const StormRow& sr = ensemble.storms[static_cast<std::size_t>(row)];
    header += " storm-table row " + std::to_string(row + 1);
    const toml::table keys = toml::parse(sr.table);
    const toml::node* storm_node = at_key(model, "storm." + ensemble.storm_name);
    const toml::table& storm = *storm_node->as_table();
    // An inline table { ... } has no lines of its own to which a key could be added, so it is
    // written anew as a whole. A storm with its own section is edited key by key instead, which
    // keeps its comments.
    const bool inline_storm = storm.is_inline();
    if (inline_storm) {
      toml::table merged = storm;
      // Keys from the row win over the storm's own; keys the row does not name stay.
      for (auto&& [key, value] : keys) merged.insert_or_assign(key, value);
      std::ostringstream s;
      s << merged;
      std::string one_line = s.str();
      // A table printed on its own is key = value lines; as an inline table they are joined.
      std::string joined;
      std::istringstream lines(one_line);
      for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) joined += (joined.empty() ? "" : ", ") + line;
      }
      edits.push_back({offset_of(text, starts, storm.source().begin),
                       offset_of(text, starts, storm.source().end), "{ " + joined + " }"});
    } else {
      // Finds where the storm's section ends. The keys are visited in name order, not file order,
      // so the furthest end has to be searched for; the end of the header serves a storm without
      // keys.
      std::size_t last_end = offset_of(text, starts, storm.source().end);
      for (auto&& [key, value] : storm)
        last_end = std::max(last_end, offset_of(text, starts, value.source().end));
      std::string added;
      for (auto&& [key, value] : keys) {
        // For a key the storm already has, only the value's bytes are replaced, so the key and a
        // comment after it stay in place. The new value's text comes from printing a table with
        // that single key and cutting off the part up to " = ".
        if (const toml::node* old = storm.get(key.str())) {
          std::ostringstream v;
          toml::table one;
          one.insert(key, value);
          v << one;
          std::string line = v.str();
          const auto eq = line.find(" = ");
          std::string value_text = line.substr(eq + 3);
          while (!value_text.empty() && (value_text.back() == '\n' || value_text.back() == '\r'))
            value_text.pop_back();
          edits.push_back({offset_of(text, starts, old->source().begin),
                           offset_of(text, starts, old->source().end), value_text});
        } else {
          toml::table one;
          one.insert(key, value);
          std::ostringstream v;
          v << one;
          added += v.str();
          if (added.empty() || added.back() != '\n') added += '\n';
        }
      }
      if (!added.empty()) {
        // New keys go in at the start of the line after the last value, past a comment that
        // follows it. If the file ends there without a line break, one is put in first, so that
        // the first new key does not join the last line.
        std::size_t line_end = text.find('\n', last_end);
        line_end = line_end == std::string::npos ? text.size() : line_end + 1;
        edits.push_back(
            {line_end, line_end,
             (line_end == text.size() && !text.empty() && text.back() != '\n' ? "\n" : "") + added});
      }
    }
  }

  // The perturbations, in the order of the file (two on the same key apply one after the other).
  std::size_t dim = 0;
  for (const auto& p : ensemble.perturbations) {
    for (std::size_t t = 0; t < p.targets.size(); ++t) {
      // A per-element perturbation moves one column on for each target; a shared one reads the
      // same column for all of them. This mirrors the way load_ensemble() lays out the dims.
      const double v = sample.value(k - 1, p.per_target ? dim + t : dim);
      const toml::node* table = at_key(model, p.targets[t]);
      const toml::node* node = at_key(*table->as_table(), p.key);
      NumberEdit& edit = number_edit(*node);
      // One draw changes all the items of a list alike. Two perturbations on one key work in file
      // order: 10 with a factor of 1.2 and then an offset of 0.5 becomes 12.5, while the other
      // order would give 12.6.
      for (double& x : edit.values) x = p.factor ? x * v : x + v;
    }
    // The header gives the drawn number for a shared perturbation; for a per-element one it says
    // only that there are several.
    if (p.per_target) {
      header += " " + p.name + " (per element)";
    } else {
      header += " " + p.name + "=" + number_text(sample.value(k - 1, dim), false);
    }
    dim += p.per_target ? p.targets.size() : 1;
  }
  // Runs after the last perturbation, when the values are final, so that each number gets one edit
  // however many perturbations touched it. A list is written again on one line.
  for (const auto& [begin, edit] : numbers) {
    std::string value;
    if (edit.array) {
      value = "[";
      for (std::size_t i = 0; i < edit.values.size(); ++i)
        value += (i ? ", " : "") + number_text(edit.values[i], edit.integer[i]);
      value += "]";
    } else {
      value = number_text(edit.values[0], edit.integer[0]);
    }
    edits.push_back({begin, edit.end, value});
  }

  // Data files by absolute path, so that the member's file can live anywhere.
  const fs::path folder = fs::path(ensemble.model_path).parent_path();
  // A std::function and not a plain lambda, because it calls itself for nested tables.
  std::function<void(const toml::table&)> absolute = [&](const toml::table& t) {
    for (auto&& [key, value] : t) {
      if (const toml::table* sub = value.as_table()) {
        absolute(*sub);
      } else if ((key.str() == "csv" || key.str() == "gpkg") && value.is_string()) {
        const fs::path given(value.as_string()->get());
        // A relative path counts from the model's folder, and fs::absolute() adds the working
        // directory if the model's own path is relative. Paths that are absolute already are left
        // as written.
        if (given.is_relative()) {
          edits.push_back({offset_of(text, starts, value.source().begin),
                           offset_of(text, starts, value.source().end),
                           quoted(fs::absolute(folder / given).lexically_normal().string())});
        }
      }
    }
  };
  absolute(model);

  // The loop below copies the text from front to back, so it needs the edits in order of their
  // position; they were gathered by kind.
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
  std::string out = header + "\n";
  out.reserve(text.size() + 4096);
  std::size_t at = 0;
  for (const Edit& ed : edits) {
    // 'at' is the end of the last replaced range. If an inline storm covered bytes 100 to 180, a
    // data-file path at 130 belongs to text that is gone and must not be written. An insertion
    // exactly at 'at' still goes through.
    if (ed.begin < at) continue;  // a value inside a storm replaced as a whole
    out.append(text, at, ed.begin - at);
    out += ed.text;
    at = ed.end;
  }
  out.append(text, at, std::string::npos);
  return out;
}

// Goes through the text on purpose: the model is built by the same parser as a member written to
// disk, which is what keeps the two identical.
event::Model member_model(const Ensemble& ensemble, const Sample& sample, std::int64_t k) {
  const std::string text = member_text(ensemble, sample, k);
  // The name under which problems are reported, such as "runs.toml#member-3". Their line numbers
  // count in the member's text, where the header takes the first line.
  const std::string where = ensemble.path + "#member-" + std::to_string(k);
  return event::parse_model(text, where);
}

}  // namespace quorvale::ensemble
