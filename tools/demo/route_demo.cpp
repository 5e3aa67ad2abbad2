// qv-route-demo: routes a built-in flood hydrograph through a reach of three Muskingum sub-reaches and
// prints inflow and outflow side by side. Optional arguments: K (hours), x, number of sub-reaches.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "quorvale/quorvale.h"

namespace {

// The whole argument as a finite number, or false (atof would take "abc" as 0).
bool read_number(const char* text, double& value) {
  errno = 0;
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text && *end == '\0' && errno == 0 && std::isfinite(value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf(
        "usage: %s [K_HOURS [X [SUB_REACHES]]]\n"
        "Routes a built-in flood wave (hourly, 72 hours) by Muskingum and prints inflow and outflow.\n"
        "K in hours (default 6), x from 0 to 0.5 (default 0.2), sub-reaches 1 to 1000 (default 3).\n",
        argv[0]);
    return 0;
  }
  if (argc > 4) {
    std::fprintf(stderr, "%s: at most three arguments: K_HOURS X SUB_REACHES (see --help)\n", argv[0]);
    return 2;
  }
  int32_t interval = 60;  // minutes
  double k = 6.0, x = 0.2, reaches_value = 3.0;
  const char* names[] = {"K (hours)", "x", "the number of sub-reaches"};
  double* values[] = {&k, &x, &reaches_value};
  for (int i = 1; i < argc; ++i) {
    if (!read_number(argv[i], *values[i - 1])) {
      std::fprintf(stderr, "%s: %s must be a number; '%s' is not one\n", argv[0], names[i - 1], argv[i]);
      return 2;
    }
  }
  if (reaches_value != std::floor(reaches_value) || reaches_value < 1 || reaches_value > 1000) {
    std::fprintf(stderr, "number of sub-reaches must be 1 to 1000\n");
    return 2;
  }
  int32_t reaches = static_cast<int32_t>(reaches_value);

  // A flood wave on a base flow of 20 m3/s: a gamma-shaped rise to about 300 m3/s within a day.
  const int32_t n = 72;
  std::vector<double> inflow(n), outflow(n);
  for (int i = 0; i < n; ++i) {
    const double t = i / 12.0;  // in units of the 12-hour time to peak
    inflow[i] = 20.0 + 280.0 * std::pow(t, 3.0) * std::exp(3.0 * (1.0 - t));
  }
  std::vector<double> initial(static_cast<size_t>(reaches), inflow[0]),
      final_outflows(static_cast<size_t>(reaches));

  int32_t status = 0;
  char message[200];
  ROUTEMUSKINGUM(&interval, &k, &x, &reaches, initial.data(), final_outflows.data(), &n, inflow.data(),
                 outflow.data(), &status, message, static_cast<int32_t>(sizeof message));

  if (status != 0) {
    char name[32];
    int32_t number = 0, severity = 0;
    DECODEERRORCODE(&status, name, static_cast<int32_t>(sizeof name), &number, &severity);
    int len = sizeof message;
    while (len > 0 && message[len - 1] == ' ') --len;
    int name_len = sizeof name;
    while (name_len > 0 && name[name_len - 1] == ' ') --name_len;
    std::printf("%.*s reports message %d (severity %d): %.*s\n", name_len, name, number, severity, len,
                message);
    if (severity >= QUORVALE_SEVERITY_ERROR) return 1;
  }

  std::printf("Muskingum routing, K = %g h, x = %g, %d sub-reaches, interval %d min\n", k, x, reaches,
              interval);
  std::printf("%6s %12s %12s\n", "hour", "inflow", "outflow");
  double peak_in = 0, peak_out = 0;
  int t_in = 0, t_out = 0;
  for (int i = 0; i < n; ++i) {
    std::printf("%6d %12.3f %12.3f\n", i, inflow[i], outflow[i]);
    if (inflow[i] > peak_in) peak_in = inflow[i], t_in = i;
    if (outflow[i] > peak_out) peak_out = outflow[i], t_out = i;
  }
  std::printf("peak inflow %.3f at hour %d, peak outflow %.3f at hour %d\n", peak_in, t_in, peak_out, t_out);
  return 0;
}
