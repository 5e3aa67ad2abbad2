// Replays every file of the corpus folders given on the command line through the harness, without the
// fuzzing engine, so that an input that once crashed keeps being tried by the ordinary test run.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "harness.hpp"

int main(int argc, char** argv) {
  std::size_t replayed = 0;
  for (int a = 1; a < argc; ++a) {
    std::error_code ec;
    if (!std::filesystem::is_directory(argv[a], ec)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[a])) {
      if (!entry.is_regular_file()) continue;
      std::ifstream file(entry.path(), std::ios::binary);
      std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                      std::istreambuf_iterator<char>());
      qvfuzz::run_one(bytes.data(), bytes.size());
      ++replayed;
    }
  }
  std::printf("replayed %zu corpus inputs\n", replayed);
  return 0;
}
