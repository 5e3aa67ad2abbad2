/* The C side of the Python call-overhead benchmark: ROUTEMUSKINGUM called from C on the same hydrograph
 * as bench/python_call_bench.py routes through the Python package. Prints the median time of one call,
 * in nanoseconds, over `repetitions` calls, the output arrays allocated once as a C caller would.
 *
 *   python_call_bench_c <ordinates> <repetitions> */
#include <math.h>
#include <quorvale/quorvale.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static int by_value(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static double now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s <ordinates> <repetitions>\n", argv[0]);
    return 2;
  }
  const int32_t n = (int32_t)atol(argv[1]);
  const int repetitions = atoi(argv[2]);
  double* inflow = malloc(sizeof(double) * (size_t)n);
  double* outflow = malloc(sizeof(double) * (size_t)n);
  double* times = malloc(sizeof(double) * (size_t)repetitions);
  if (!inflow || !outflow || !times || n < 1 || repetitions < 1) return 2;
  /* The benchmark's hydrograph: a 10 m3/s base with a flood every 500 ordinates. */
  for (int32_t i = 0; i < n; ++i)
    inflow[i] = 10.0 + 90.0 * pow(sin(3.141592653589793 * (double)(i % 500) / 500.0), 2);
  const int32_t interval = 60, sub_reaches = 1;
  const double k = 2.0, x = 0.2, initial = 10.0;
  double final = 0.0;
  int32_t status = 0;
  char message[256];
  for (int r = 0; r < repetitions; ++r) {
    const double t0 = now_ns();
    ROUTEMUSKINGUM(&interval, &k, &x, &sub_reaches, &initial, &final, &n, inflow, outflow, &status, message,
                   (int32_t)sizeof message);
    times[r] = now_ns() - t0;
    if (status != 0) return 1;
  }
  qsort(times, (size_t)repetitions, sizeof(double), by_value);
  printf("%.1f %.17g\n", times[repetitions / 2], outflow[n - 1]);
  free(inflow);
  free(outflow);
  free(times);
  return 0;
}
