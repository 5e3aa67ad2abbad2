// An application without windows: a document, settings held in memory, a status bar whose progressor
// only records what it was told, and message boxes that are recorded (and handed to a callback, when one
// is set) instead of shown. Used where there is no one to click OK: tests, benchmarks, batch runs.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "quorvale/host/interfaces.hpp"

namespace quorvale::host {

class RecordingProgressor final : public StepProgressor {
 public:
  std::int32_t min_range = 0, max_range = 100, step_value = 1, position = 0;
  std::string message;
  bool visible = false;
  int shows = 0, steps = 0, hides = 0;

  void set_min_range(std::int32_t v) override { min_range = v; }
  void set_max_range(std::int32_t v) override { max_range = v; }
  void set_step_value(std::int32_t v) override { step_value = v; }
  void set_position(std::int32_t v) override { position = v; }
  void set_message(std::string_view text) override { message = text; }
  void show() override {
    visible = true;
    ++shows;
  }
  void step() override {
    position += step_value;
    ++steps;
  }
  void hide() override {
    visible = false;
    ++hides;
  }
};

class BasicApplication : public Application, private StatusBar {
 public:
  struct Message {
    std::string text;
    std::string title;
    friend bool operator==(const Message&, const Message&) = default;
  };

  explicit BasicApplication(std::shared_ptr<MapDocument> document = nullptr)
      : document_(std::move(document)) {}

  void set_document(std::shared_ptr<MapDocument> document) { document_ = std::move(document); }
  void set_setting(std::string key, std::string value) { settings_[std::move(key)] = std::move(value); }
  // Called with every message as it is shown.
  void on_message(std::function<void(const Message&)> callback) { on_message_ = std::move(callback); }

  const std::vector<Message>& messages() const { return messages_; }
  void clear_messages() { messages_.clear(); }
  RecordingProgressor& progressor() { return progressor_; }

  std::shared_ptr<MapDocument> document() override { return document_; }
  StatusBar& status_bar() override { return *this; }
  void show_message(std::string_view text, std::string_view title) override;
  bool file_exists(const std::string& path) override;
  std::optional<std::string> setting(std::string_view key) override;

 private:
  StepProgressor& step_progressor() override { return progressor_; }

  std::shared_ptr<MapDocument> document_;
  std::map<std::string, std::string, std::less<>> settings_;
  std::vector<Message> messages_;
  std::function<void(const Message&)> on_message_;
  RecordingProgressor progressor_;
};

}  // namespace quorvale::host
