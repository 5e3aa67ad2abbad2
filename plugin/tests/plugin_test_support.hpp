// Helpers of the plug-in tests: the Muskingum recurrence written out from its defining formulas, a chart
// that records what it is asked to draw, and a document whose tables fail on request.
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "RoutingSteps.hpp"
#include "quorvale/host/basic_application.hpp"
#include "support/host_test_support.hpp"

namespace quorvale::host {
inline void PrintTo(const BasicApplication::Message& m, std::ostream* os) {
  *os << "{\"" << m.text << "\", \"" << m.title << "\"}";
}
}  // namespace quorvale::host

namespace quorvale::plugin::test {

using host::test::TempDir;
using host::test::TsRow;

// The library built next to the plug-in.
inline std::string library_file() {
  return std::string(QUORVALE_TEST_LIBRARY_DIR) + "/libquorvale.so";
}

// Muskingum routing of ordinates dt hours apart (15 minutes unless given) through N equal sub-reaches,
// each starting at the first inflow: K' = K / N, D = 2 K' (1 - x) + dt, C1 = 2 dt / D, C2 = (dt - 2 K' x) / D and
// O(i) = (C2 I(i) + (C1 - C2) I(i-1)) + (1 - C1) O(i-1).
inline std::vector<double> reference_route(const std::vector<double>& inflow, double k, double x, int n,
                                           double dt = 0.25) {
  const double kp = k / n, d = 2.0 * kp * (1.0 - x) + dt;
  const double c1 = 2.0 * dt / d, c2 = (dt - 2.0 * kp * x) / d;
  std::vector<double> q = inflow;
  for (int j = 0; j < n; ++j) {
    double previous_in = q[0], previous_out = inflow[0];
    q[0] = inflow[0];
    for (std::size_t i = 1; i < q.size(); ++i) {
      const double current_in = q[i];
      q[i] = (c2 * current_in + (c1 - c2) * previous_in) + (1.0 - c1) * previous_out;
      previous_in = current_in;
      previous_out = q[i];
    }
  }
  return q;
}

// A smooth flood wave between about 100 and 250 cfs, ordinate i of `count`.
inline double wave(int i, int count) {
  const double t = static_cast<double>(i) / count;
  return 100.0 + 150.0 * std::pow(4.0 * t * std::exp(1.0 - 4.0 * t), 3.0);
}

// n inflow rows of a wave at 2882 and `observed` rows at 2883 of type 2 (the wave delayed by 4 ordinates).
inline std::vector<TsRow> wave_rows(int n, int observed) {
  std::vector<TsRow> rows;
  for (int i = 0; i < n; ++i) rows.push_back({2882, 1, host::test::quarter_hour(i), wave(i, n)});
  for (int i = 0; i < observed; ++i)
    rows.push_back({2883, 2, host::test::quarter_hour(i), wave(std::max(0, i - 4), n)});
  return rows;
}

class RecordingChart final : public ChartTarget {
 public:
  void draw(const ChartData& chart) override {
    last = chart;
    ++draws;
  }
  std::optional<ChartData> last;
  int draws = 0;
};

// Tables whose rows fail to store once `stores_before_failure` rows have been stored through them.
class FaultyTable final : public host::Table {
 public:
  FaultyTable(std::shared_ptr<host::Table> inner, int stores_before_failure)
      : inner_(std::move(inner)), left_(stores_before_failure) {}
  std::unique_ptr<host::Cursor> search() override { return inner_->search(); }
  int find_field(std::string_view name) const override { return inner_->find_field(name); }
  int field_count() const override { return inner_->field_count(); }
  std::string field_name(int i) const override { return inner_->field_name(i); }
  std::unique_ptr<host::Transaction> begin_transaction() override { return inner_->begin_transaction(); }
  std::shared_ptr<host::Row> create_row() override;

 private:
  friend class FaultyRow;
  std::shared_ptr<host::Table> inner_;
  int left_ = 0;
};

class FaultyRow final : public host::Row {
 public:
  FaultyRow(std::shared_ptr<host::Row> inner, FaultyTable& table) : inner_(std::move(inner)), table_(table) {}
  std::int64_t oid() const override { return inner_->oid(); }
  host::Value value(int i) const override { return inner_->value(i); }
  void set_value(int i, host::Value v) override { inner_->set_value(i, std::move(v)); }
  void store() override {
    if (table_.left_-- <= 0) throw host::HostError("the disk is full (injected)");
    inner_->store();
  }
  void delete_row() override { inner_->delete_row(); }

 private:
  std::shared_ptr<host::Row> inner_;
  FaultyTable& table_;
};

inline std::shared_ptr<host::Row> FaultyTable::create_row() {
  return std::make_shared<FaultyRow>(inner_->create_row(), *this);
}

class FaultyStandalone final : public host::StandaloneTable {
 public:
  FaultyStandalone(std::shared_ptr<host::StandaloneTable> inner, int stores)
      : inner_(std::move(inner)), table_(std::make_shared<FaultyTable>(inner_->table(), stores)) {}
  std::string name() const override { return inner_->name(); }
  std::shared_ptr<host::Table> table() override { return table_; }

 private:
  std::shared_ptr<host::StandaloneTable> inner_;
  std::shared_ptr<FaultyTable> table_;
};

class FaultyDocument final : public host::MapDocument {
 public:
  FaultyDocument(std::shared_ptr<host::MapDocument> inner, int stores) : inner_(std::move(inner)) {
    for (int i = 0; i < inner_->standalone_table_count(); ++i) {
      tables_.push_back(std::make_shared<FaultyStandalone>(inner_->standalone_table(i), stores));
    }
  }
  int standalone_table_count() const override { return static_cast<int>(tables_.size()); }
  std::shared_ptr<host::StandaloneTable> standalone_table(int i) override { return tables_.at(i); }

 private:
  std::shared_ptr<host::MapDocument> inner_;
  std::vector<std::shared_ptr<host::StandaloneTable>> tables_;
};

}  // namespace quorvale::plugin::test
