// Helpers of the host and plug-in tests: a temporary folder, time-series GeoPackages made to order, the
// bytes of a file (to show that a failed operation changed nothing) and running a command.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quorvale/host/geopackage.hpp"

namespace quorvale::host::test {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvale-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

struct TsRow {
  std::int64_t feature;
  std::int64_t type;
  DateTime time;
  double value;
};

// 15 minutes apart from 2003-03-04 00:00, the i-th ordinate.
inline DateTime quarter_hour(int i) {
  return DateTime{DateTime::from_civil(2003, 3, 4).seconds + i * 900};
}

inline const std::vector<FieldDefinition>& time_series_fields() {
  static const std::vector<FieldDefinition> fields{{"FEATUREID", FieldType::integer},
                                                   {"TSTYPEID", FieldType::integer},
                                                   {"TSDATETIME", FieldType::datetime},
                                                   {"TSVALUE", FieldType::real}};
  return fields;
}

inline void add_rows(GeoPackage& gpkg, const std::string& table_name, const std::vector<TsRow>& rows) {
  auto table = gpkg.find_standalone_table(table_name)->table();
  auto transaction = table->begin_transaction();
  const int f = table->find_field("FEATUREID"), t = table->find_field("TSTYPEID"),
            d = table->find_field("TSDATETIME"), v = table->find_field("TSVALUE");
  for (const TsRow& r : rows) {
    auto row = table->create_row();
    row->set_value(f, r.feature);
    row->set_value(t, r.type);
    row->set_value(d, r.time);
    row->set_value(v, r.value);
    row->store();
  }
  transaction->commit();
}

// A GeoPackage with one time-series table of these rows.
inline std::shared_ptr<GeoPackage> make_time_series(const std::string& path, const std::string& table_name,
                                                    const std::vector<TsRow>& rows) {
  auto gpkg = GeoPackage::create(path);
  gpkg->create_attributes_table(table_name, time_series_fields());
  add_rows(*gpkg, table_name, rows);
  return gpkg;
}

// Every row of a table as its values, in search order.
inline std::vector<std::vector<Value>> all_rows(Table& table) {
  std::vector<std::vector<Value>> out;
  auto cursor = table.search();
  while (auto row = cursor->next_row()) {
    std::vector<Value> values;
    for (int i = 0; i < table.field_count(); ++i) values.push_back(row->value(i));
    out.push_back(std::move(values));
  }
  return out;
}

struct CommandResult {
  int exit_code;
  std::string output;
};

// Runs a shell command, its standard error merged into the output.
inline CommandResult run_command(const std::string& command) {
  CommandResult result{-1, {}};
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// A second, unprivileged account on the machine for the life of the object, made with useradd and removed
// with userdel: files it owns are another user's. Only the superuser can make one; `reason` says why there
// is none otherwise, for the test to print as it skips.
class SecondUser {
 public:
  SecondUser() {
    if (::geteuid() != 0) {
      reason_ = "creating a second user needs the superuser";
      return;
    }
    static int serial = 0;
    const std::string name = "qvtest" + std::to_string(::getpid()) + "x" + std::to_string(++serial);
    // useradd waits for no lock of /etc/passwd held by another run of the suite: try a few times.
    for (int attempt = 0; attempt < 5 && uid_ < 0; ++attempt) {
      const auto made =
          run_command("useradd --system --no-create-home --user-group --shell /usr/sbin/nologin " + name);
      if (made.exit_code == 0) {
        name_ = name;
        const auto id = run_command("id -u " + name + " && id -g " + name);
        std::sscanf(id.output.c_str(), "%d %d", &uid_, &gid_);
      } else {
        reason_ = "useradd failed: " + made.output;
        ::usleep(200000);
      }
    }
  }
  ~SecondUser() {
    if (name_.empty()) return;
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (run_command("userdel " + name_).exit_code == 0) return;
      ::usleep(200000);
    }
  }
  SecondUser(const SecondUser&) = delete;
  SecondUser& operator=(const SecondUser&) = delete;

  bool exists() const { return uid_ >= 0; }
  const std::string& reason() const { return reason_; }
  int uid() const { return uid_; }
  int gid() const { return gid_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::string reason_;
  int uid_ = -1;
  int gid_ = -1;
};

}  // namespace quorvale::host::test
