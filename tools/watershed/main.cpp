// qv-watershed: writes a synthetic watershed model file for the event model (quorvale run).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "watershed.hpp"

namespace {
void usage(std::FILE* to) {
  std::fputs(
      "usage: qv-watershed [--subbasins N] [--seed S] [--interval MINUTES] [--days D] [--span K] [-o FILE]\n"
      "Writes a synthetic watershed model (TOML, docs/model-file.md): N subbasins (default 100), each "
      "draining\n"
      "to a junction, the junctions joined by N Muskingum reaches on a random dendritic network to one "
      "outlet,\n"
      "under a 100-year frequency storm. The same seed (default 1) gives the same file.\n"
      "  --interval  computation interval in minutes (default 5)\n"
      "  --days      length of the event in days, 1 to 27 (default 3)\n"
      "  --span      the parent of each node is one of the K nodes before it (default 0: the square root of\n"
      "              the node's number, so that the longest flow path grows as the square root of N)\n"
      "  -o FILE     write to FILE (default: standard output)\n",
      to);
}
// strtol stops at the first character it cannot use, so `end` tells the cases apart: "12x" leaves
// it on the x and fails, "" leaves it at `text` and fails. `value` is written even when the result
// is false.
bool whole(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && value >= low && value <= high;
}
}  // namespace

int main(int argc, char** argv) {
  quorvale::watershed::Options o;
  std::string output;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    long v = 0;
    // Reads the value after the current option and moves `i` onto it, so the loop's own ++i then
    // steps past it: "--days 5" at i = 1 leaves i = 2. A missing or bad value ends the program
    // here.
    auto next = [&](long low, long high) {
      if (i + 1 >= argc || !whole(argv[i + 1], low, high, v)) {
        std::fprintf(stderr, "qv-watershed: %s needs a whole number from %ld to %ld\n", a.c_str(), low, high);
        std::exit(1);
      }
      ++i;
      return v;
    };
    if (a == "-h" || a == "--help") {
      usage(stdout);
      return 0;
    } else if (a == "--subbasins") {
      o.subbasins = static_cast<int>(next(1, 10000000));
    } else if (a == "--seed") {
      o.seed = static_cast<std::uint64_t>(next(0, 2147483647));
    } else if (a == "--interval") {
      // At least 1, because generate() divides by the interval to count sub-reaches.
      o.interval_minutes = static_cast<int>(next(1, 1440));
    } else if (a == "--days") {
      // generate() writes the end date as day D + 1 of June, so 27 gives 2024-06-28; a limit above
      // 29 would produce dates June does not have.
      o.days = static_cast<int>(next(1, 27));
    } else if (a == "--span") {
      o.span = static_cast<int>(next(0, 1000000));
    } else if (a == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else {
      std::fprintf(stderr, "qv-watershed: unknown argument '%s'\n", a.c_str());
      usage(stderr);
      return 1;
    }
  }
  const std::string text = quorvale::watershed::generate(o);
  if (output.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  // The text goes to a file beside the target, which stays untouched until the rename.
  const std::string temporary = output + ".part";
  {
    // The inner block closes the stream before the rename.
    std::ofstream out(temporary, std::ios::binary);
    out << text;
    // Flushing brings out errors still held back by buffering; a failed open shows here too.
    if (!out.flush()) {
      std::fprintf(stderr, "qv-watershed: cannot write %s\n", output.c_str());
      std::remove(temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), output.c_str()) != 0) {
    std::fprintf(stderr, "qv-watershed: cannot write %s\n", output.c_str());
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}
