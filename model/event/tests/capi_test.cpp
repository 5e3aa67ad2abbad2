// The C API of the event model, as a binding sees it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "quorvale/qvm_event.h"

// The load and the null check are ASSERTs because the count, run and free below work on the handle
// they yield; free comes last.
TEST(EventCApi, LoadRunAndFree) {
  const std::string example = std::string(QUORVALE_SOURCE_DIR) + "/examples/little-creek.toml";
  char message[2048];
  qvm_event_model* model = nullptr;
  ASSERT_EQ(qvm_event_load(example.c_str(), &model, message, sizeof message), QVM_EVENT_OK) << message;
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(qvm_event_element_count(model), 16u);
  const auto path =
      std::filesystem::temp_directory_path() / ("qvm-event-capi-" + std::to_string(getpid()) + ".gpkg");
  EXPECT_EQ(qvm_event_run(model, 2, path.c_str(), message, sizeof message), QVM_EVENT_OK) << message;
  EXPECT_TRUE(std::filesystem::exists(path));
  std::filesystem::remove(path);
  qvm_event_free(model);
}

TEST(EventCApi, ProblemsComeBackAsTextCutToTheBuffer) {
  char message[40];
  // Starts as a non-null address, so the null expected below can only come from the failed load
  // writing it.
  qvm_event_model* model = reinterpret_cast<qvm_event_model*>(this);
  EXPECT_EQ(qvm_event_load("/no/such/model.toml", &model, message, sizeof message), QVM_EVENT_BAD_INPUT);
  EXPECT_EQ(model, nullptr);
  // Forty bytes hold 39 characters and the terminating null; the expected text is 40 characters as
  // written, so its final 'c' is cut.
  EXPECT_EQ(std::string(message), std::string("/no/such/model.toml: cannot be opened; c").substr(0, 39));
  EXPECT_EQ(qvm_event_load(nullptr, &model, nullptr, 0), QVM_EVENT_BAD_INPUT);
  EXPECT_EQ(qvm_event_run(nullptr, 1, "x.gpkg", message, sizeof message), QVM_EVENT_BAD_INPUT);
  qvm_event_free(nullptr);
}
