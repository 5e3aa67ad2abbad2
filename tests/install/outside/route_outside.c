/* Routes a steady hydrograph through the installed library, once through the linked name and once
 * through the decorated alias looked up at run time, and checks the version the package reports. */
#include <dlfcn.h>
#include <math.h>
#include <quorvale/quorvale.h>
#include <stdio.h>
#include <string.h>

#define STR2(x) #x
#define STR(x) STR2(x)
#define HEADER_VERSION \
  STR(QUORVALE_VERSION_MAJOR) "." STR(QUORVALE_VERSION_MINOR) "." STR(QUORVALE_VERSION_PATCH)

typedef void(QUORVALE_CALL* route_fn)(const int32_t*, const double*, const double*, const int32_t*,
                                      const double*, double*, const int32_t*, const double*, double*,
                                      int32_t*, char*, int32_t);

/* A steady inflow with every sub-reach already at that flow stays steady: C1 + C2 + C3 = 1. */
static int route_steady(route_fn route, const char* how) {
  enum { N = 48, SUB = 3 };
  const int32_t interval = 60, sub_reaches = SUB, count = N;
  const double k = 6.0, x = 0.2;
  double initial[SUB] = {25.0, 25.0, 25.0}, final[SUB] = {0};
  double inflow[N], outflow[N];
  for (int i = 0; i < N; ++i) inflow[i] = 25.0;
  int32_t status = -1;
  char message[160];
  memset(message, ' ', sizeof message);
  route(&interval, &k, &x, &sub_reaches, initial, final, &count, inflow, outflow, &status, message,
        (int32_t)sizeof message);
  if (status != 0) {
    fprintf(stderr, "%s: status %d: %.160s\n", how, (int)status, message);
    return 1;
  }
  for (int i = 0; i < N; ++i) {
    if (fabs(outflow[i] - 25.0) > 1e-12) {
      fprintf(stderr, "%s: outflow[%d] = %.17g, expected 25\n", how, i, outflow[i]);
      return 1;
    }
  }
  printf("%s: steady 25 m3/s routed through %d sub-reaches stays 25\n", how, SUB);
  return 0;
}

int main(int argc, char** argv) {
  if (strcmp(HEADER_VERSION, PACKAGE_VERSION_TEXT) != 0) {
    fprintf(stderr, "header version %s differs from the package version %s\n", HEADER_VERSION,
            PACKAGE_VERSION_TEXT);
    return 1;
  }
  printf("libquorvale %s\n", HEADER_VERSION);
  int failed = route_steady(ROUTEMUSKINGUM, "linked ROUTEMUSKINGUM");
  if (argc > 1) {
    /* argv[1]: the installed library file, opened by path as a plug-in host would. */
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    route_fn alias = library ? (route_fn)dlsym(library, "_ROUTEMUSKINGUM@48") : NULL;
    if (!alias) {
      fprintf(stderr, "%s: no _ROUTEMUSKINGUM@48: %s\n", argv[1], dlerror());
      return 1;
    }
    failed |= route_steady(alias, "alias _ROUTEMUSKINGUM@48");
    dlclose(library);
  }
  return failed;
}
