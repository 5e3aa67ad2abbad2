/*
 * The 32-bit Windows DLL as a Windows caller sees it: loaded with LoadLibrary, every routine resolved
 * with GetProcAddress under its bare name and under _NAME@N, and a routine of each family called through a
 * __stdcall function pointer of the header's own type. Every call is bracketed by a look at the stack
 * pointer: a routine that pops a different number of argument bytes than its caller pushed (a wrong
 * calling convention or word count) shows as a moved stack pointer, before it can show as a crash.
 *
 *   dll_test.exe PATH\quorvale.dll WORK_DIRECTORY
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "quorvale/quorvale.h"

static int failures = 0;

static void check(int ok, const char* what) {
  if (!ok) {
    ++failures;
    printf("FAIL: %s\n", what);
  }
}

static void check_near(double actual, double expected, double tolerance, const char* what) {
  if (!(fabs(actual - expected) <= tolerance)) {
    ++failures;
    printf("FAIL: %s: %.17g, expected %.17g\n", what, actual, expected);
  }
}

/* A fixed-length text as the routines leave it (blank-padded, no terminating zero), trailing blanks cut. */
static void trimmed(const char* text, int length, char* out) {
  while (length > 0 && text[length - 1] == ' ') --length;
  memcpy(out, text, (size_t)length);
  out[length] = '\0';
}

static void check_text(const char* text, int length, const char* expected, const char* what) {
  char got[512];
  trimmed(text, length, got);
  if (strcmp(got, expected) != 0) {
    ++failures;
    printf("FAIL: %s: \"%s\", expected \"%s\"\n", what, got, expected);
  }
}

#define CALL(what, fn, ...)                                                \
  do {                                                                     \
    uintptr_t sp_before, sp_after;                                         \
    __asm__ volatile("movl %%esp, %0" : "=r"(sp_before));                  \
    fn(__VA_ARGS__);                                                       \
    __asm__ volatile("movl %%esp, %0" : "=r"(sp_after));                   \
    check(sp_before == sp_after, what ": stack pointer kept by the call"); \
  } while (0)

/* Every export, from the library's one export table. */
struct Export {
  const char* name;
  int words;
};
#define QV_EXPORT(name, words, ...) {#name, words},
static const struct Export exports[] = {
#include "abi/exports.def"
};
#undef QV_EXPORT

static HMODULE library;

static FARPROC resolve(const char* name) {
  FARPROC address = GetProcAddress(library, name);
  if (address == NULL) {
    ++failures;
    printf("FAIL: GetProcAddress(\"%s\") found nothing\n", name);
  }
  return address;
}

#define RESOLVE(name) ((__typeof__(&name))resolve(#name))

/* Status code -> name, message number, severity, through the library's own decoder. */
static void decode(int32_t status, char* name, int32_t* number, int32_t* severity) {
  __typeof__(&DECODEERRORCODE) decoder = RESOLVE(DECODEERRORCODE);
  char text[32];
  CALL("DECODEERRORCODE", decoder, &status, text, 32, number, severity);
  trimmed(text, 32, name);
}

static void check_status(int32_t status, const char* routine, int32_t number, int32_t severity,
                         const char* what) {
  char name[40];
  int32_t got_number = -1, got_severity = -1;
  decode(status, name, &got_number, &got_severity);
  if (strcmp(name, routine) != 0 || got_number != number || got_severity != severity) {
    ++failures;
    printf("FAIL: %s: status %ld is %s message %ld severity %ld, expected %s %ld %ld\n", what, (long)status,
           name, (long)got_number, (long)got_severity, routine, (long)number, (long)severity);
  }
}

static void names_resolve_alike(void) {
  const int count = (int)(sizeof exports / sizeof exports[0]);
  check(count == 41, "the export table lists 41 routines");
  for (int i = 0; i < count; ++i) {
    char decorated[64];
    snprintf(decorated, sizeof decorated, "_%s@%d", exports[i].name, 4 * exports[i].words);
    FARPROC bare = resolve(exports[i].name);
    FARPROC alias = resolve(decorated);
    if (bare != NULL && bare != alias) {
      ++failures;
      printf("FAIL: %s and %s are different addresses\n", exports[i].name, decorated);
    }
    /* The linker's own stdcall form without the underscore must not be exported. */
    if (GetProcAddress(library, decorated + 1) != NULL) {
      ++failures;
      printf("FAIL: %s is exported\n", decorated + 1);
    }
  }
}

static void frame(void) {
  char name[40];
  int32_t number = 0, severity = 0;
  decode(21 * 512 + 12 * 8 + 4, name, &number, &severity);
  check(strcmp(name, "ChannelDepthCircle") == 0 && number == 12 && severity == 4, "DECODEERRORCODE");
  __typeof__(&QUORVALE) banner = RESOLVE(QUORVALE);
  CALL("QUORVALE", banner);
}

static void tables(void) {
  __typeof__(&INTERPOLATELINEAR) interpolate = RESOLVE(INTERPOLATELINEAR);
  const int32_t table_count = 3, value_count = 2;
  const double table_x[3] = {0.0, 1.0, 3.0}, table_y[3] = {0.0, 2.0, 3.0}, x[2] = {0.5, 2.0};
  double y[2] = {-7.0, -7.0};
  int32_t status = -1;
  char message[80];
  CALL("INTERPOLATELINEAR", interpolate, &table_count, table_x, table_y, &value_count, x, y, &status, message,
       (int32_t)sizeof message);
  check(status == 0, "INTERPOLATELINEAR status");
  check_near(y[0], 1.0, 1e-15, "INTERPOLATELINEAR y(0.5)");
  check_near(y[1], 2.5, 1e-15, "INTERPOLATELINEAR y(2)");
}

static void storms(void) {
  __typeof__(&FREQBASEDHYPSTORM1) storm = RESOLVE(FREQBASEDHYPSTORM1);
  /* 5, 15, 60 minutes, 2, 3, 6, 12, 24 hours; no area reduction; the 10-year factor 0.99. Every depth
   * of the day falls in the storm's 24 hourly ordinates after the zero at its start. */
  const double depths[8] = {12.0, 21.0, 38.0, 47.0, 53.0, 64.0, 76.0, 90.0};
  const int32_t interval = 60, return_period = 10, depth_count = 8, peak = 0, array_size = 25;
  const double area = 0.0;
  double hyetograph[25];
  int32_t count = 0, status = -1;
  char message[80];
  CALL("FREQBASEDHYPSTORM1", storm, &interval, &return_period, &area, &depth_count, depths, &peak,
       &array_size, &count, hyetograph, &status, message, (int32_t)sizeof message);
  check(status == 0 && count == 25, "FREQBASEDHYPSTORM1 status and ordinate count");
  double total = 0.0;
  for (int i = 1; i < 25; ++i) total += hyetograph[i];
  check_near(total, 0.99 * 90.0, 1e-9, "FREQBASEDHYPSTORM1 storm depth");

  const double none[3] = {0.0, -3.0, 0.0};
  const int32_t three = 3;
  CALL("FREQBASEDHYPSTORM1", storm, &interval, &return_period, &area, &three, none, &peak, &array_size,
       &count, hyetograph, &status, message, (int32_t)sizeof message);
  check_status(status, "FreqBasedHypStorm1", 11, 4, "FREQBASEDHYPSTORM1 without depths");
  check_text(message, (int)sizeof message, "No positive depths for depth-duration data",
             "FREQBASEDHYPSTORM1 message");
  check(count == 1 && hyetograph[0] == QUORVALE_UNDEFINED, "FREQBASEDHYPSTORM1 failure output");
}

static void losses(void) {
  __typeof__(&LOSSINITIALCONSTANT) loss = RESOLVE(LOSSINITIALCONSTANT);
  /* 5 mm of rain, 1 mm to fill: e = 4 over the last 0.8 of the hour, 4 - 0.8 x 2 = 2.4. */
  const int32_t interval = 60, count = 1;
  const double initial = 1.0, rate = 2.0, pervious = 0.0, rain[1] = {5.0};
  double remaining = -1.0, excess[1] = {-1.0};
  int32_t status = -1;
  char message[80];
  CALL("LOSSINITIALCONSTANT", loss, &interval, &initial, &remaining, &rate, &pervious, &count, rain, excess,
       &status, message, (int32_t)sizeof message);
  check(status == 0, "LOSSINITIALCONSTANT status");
  check_near(excess[0], 4.0 - 0.8 * 2.0, 1e-15, "LOSSINITIALCONSTANT excess");
  check_near(remaining, 0.0, 0.0, "LOSSINITIALCONSTANT remaining loss");

  const double ratio = 1.2;
  CALL("LOSSINITIALCONSTANT", loss, &interval, &initial, &remaining, &rate, &ratio, &count, rain, excess,
       &status, message, (int32_t)sizeof message);
  check_status(status, "ImperviousAreaExcess", 15, 4, "LOSSINITIALCONSTANT with a ratio above 1");
  check_text(message, (int)sizeof message, "Invalid value for impervious area ratio: 1.2",
             "LOSSINITIALCONSTANT message");
  check(excess[0] == QUORVALE_UNDEFINED, "LOSSINITIALCONSTANT failure output");
}

static void unit_hydrographs(void) {
  __typeof__(&CONVOLUTEUNITGRAPH) convolute = RESOLVE(CONVOLUTEUNITGRAPH);
  /* Runoff ordinate j (0-based) answers excess[j + 1] through the first unit ordinate and excess[j] through
   * the second: 1 x 1, 2 x 1 + 1 x 0.5, 2 x 0.5. The next block is owed R at the shared ordinate (1) and
   * nothing after it; excess[0] lies before the block and does not enter. */
  const int32_t nu = 2, nx = 3;
  const double uh[2] = {1.0, 0.5}, carry_in[2] = {0.0, 0.0}, excess[3] = {0.0, 1.0, 2.0};
  double carry_out[2] = {-1.0, -1.0}, runoff[3] = {-1.0, -1.0, -1.0};
  CALL("CONVOLUTEUNITGRAPH", convolute, &nu, uh, carry_in, carry_out, &nx, excess, runoff);
  check(runoff[0] == 1.0 && runoff[1] == 2.5 && runoff[2] == 1.0, "CONVOLUTEUNITGRAPH runoff");
  check(carry_out[0] == 1.0 && carry_out[1] == 0.0, "CONVOLUTEUNITGRAPH carry-over");
}

static void hydraulics(void) {
  __typeof__(&CHANNELDEPTHPRISM) depth_of = RESOLVE(CHANNELDEPTHPRISM);
  /* A 10 m rectangle: the depth returned must carry 20 m3/s by Manning's formula in SI units. */
  const double slope = 0.001, n = 0.03, width = 10.0, side = 0.0, flow = 20.0, guess = 0.0;
  double depth = -1.0, area = -1.0, top = -1.0, celerity = -1.0;
  int32_t status = -1;
  char message[80];
  CALL("CHANNELDEPTHPRISM", depth_of, &slope, &n, &width, &side, &flow, &guess, &depth, &area, &top,
       &celerity, &status, message, (int32_t)sizeof message);
  check(status == 0, "CHANNELDEPTHPRISM status");
  const double a = width * depth, r = a / (width + 2.0 * depth);
  check_near(a * pow(r, 2.0 / 3.0) * sqrt(slope) / n, flow, 1e-3 * flow,
             "CHANNELDEPTHPRISM carries the flow");
  check_near(area, a, 1e-9 * a, "CHANNELDEPTHPRISM flow area");
  check_near(top, width, 0.0, "CHANNELDEPTHPRISM top width");
}

static void routing(void) {
  __typeof__(&ROUTEMUSKINGUM) route = RESOLVE(ROUTEMUSKINGUM);
  /* dt = 1 h, K = 1 h per sub-reach, x = 0.25: C1 = 0.2, C2 = 0.6, C3 = 0.2. First sub-reach 10, 12, 16.4;
   * second 10, 10.4, 0.2 x 16.4 + 0.6 x 12 + 0.2 x 10.4 = 12.56. */
  int32_t interval = 60, reaches = 2, n = 3, status = -1;
  double k = 2.0, x = 0.25, initial[2] = {10.0, 10.0}, finals[2], q[3] = {10.0, 20.0, 10.0}, out[3];
  char message[90];
  CALL("ROUTEMUSKINGUM", route, &interval, &k, &x, &reaches, initial, finals, &n, q, out, &status, message,
       (int32_t)sizeof message);
  check(status == 0, "ROUTEMUSKINGUM status");
  check_near(out[1], 10.4, 1e-12, "ROUTEMUSKINGUM outflow 2");
  check_near(out[2], 12.56, 1e-12, "ROUTEMUSKINGUM outflow 3");

  k = 0.0;
  x = 0.2;
  CALL("ROUTEMUSKINGUM", route, &interval, &k, &x, &reaches, initial, finals, &n, q, out, &status, message,
       (int32_t)sizeof message);
  check_status(status, "RouteMuskingum", 12, 4, "ROUTEMUSKINGUM with K = 0");
  check_text(message, (int)sizeof message,
             "Invalid Muskingum parameters: K = 0.0, x = 0.2, Number of reaches = 2",
             "ROUTEMUSKINGUM message");
  check(out[0] == QUORVALE_UNDEFINED && out[2] == QUORVALE_UNDEFINED, "ROUTEMUSKINGUM failure output");
}

static void kinematic_wave(void) {
  __typeof__(&ROUTEKINEMATICWAVE) route = RESOLVE(ROUTEKINEMATICWAVE);
  /* A steady 10 m3/s into a reach already carrying it stays 10 m3/s, and the volumes balance. */
  enum { kOrdinates = 25 };
  const int32_t interval = 10, minimum_steps = 2, initial_count = 1, profile_grid = 0, ordinates = kOrdinates;
  const double length = 2000.0, slope = 0.002, n = 0.035, width = 8.0, side = 1.5;
  const double initial[1] = {10.0};
  double end_profile[1] = {-1.0}, inflow[kOrdinates], lateral[kOrdinates], outflow[kOrdinates];
  for (int i = 0; i < kOrdinates; ++i) {
    inflow[i] = 10.0;
    lateral[i] = 0.0;
  }
  double step = 0, dx = 0, peak = 0, peak_time = 0, celerity = 0, s0 = 0, s1 = 0, vin = 0, vout = 0;
  int32_t status = -1;
  char message[120];
  CALL("ROUTEKINEMATICWAVE", route, &interval, &length, &slope, &n, "TRAP", 4, &width, &side, &minimum_steps,
       &initial_count, &profile_grid, initial, end_profile, &ordinates, inflow, lateral, outflow, &step, &dx,
       &peak, &peak_time, &celerity, &s0, &s1, &vin, &vout, &status, message, (int32_t)sizeof message);
  check(status == 0, "ROUTEKINEMATICWAVE status");
  check_near(outflow[kOrdinates - 1], 10.0, 1e-6, "ROUTEKINEMATICWAVE steady outflow");
  check_near(end_profile[0], 10.0, 1e-6, "ROUTEKINEMATICWAVE end profile");
  check_near(vin - vout, s1 - s0, 1e-6 * vin, "ROUTEKINEMATICWAVE volume balance");
}

static void units_and_geodesy(void) {
  __typeof__(&CONVERTENGLISHDOUBLETOMETRIC) convert = RESOLVE(CONVERTENGLISHDOUBLETOMETRIC);
  double values[2] = {1.0, 2.0};
  const int32_t count = 2;
  int32_t converted = -1;
  CALL("CONVERTENGLISHDOUBLETOMETRIC", convert, values, &count, "INCHES", 6, "MM", 2, &converted);
  check(converted == 1, "CONVERTENGLISHDOUBLETOMETRIC converted");
  check_near(values[0], 25.4, 1e-12, "1 inch in mm");
  check_near(values[1], 50.8, 1e-12, "2 inches in mm");

  __typeof__(&DMSTORADIAN) radians = RESOLVE(DMSTORADIAN);
  const int32_t packed = 450000; /* 45 degrees 0 minutes 0 seconds */
  double angle = 0.0;
  CALL("DMSTORADIAN", radians, &packed, &angle);
  check_near(angle, atan(1.0), 1e-12, "DMSTORADIAN 45 degrees");

  __typeof__(&EARTHDISTANCE) distance_of = RESOLVE(EARTHDISTANCE);
  const double zero = 0.0, one = 1.0;
  double distance = 0.0;
  CALL("EARTHDISTANCE", distance_of, &zero, &zero, &zero, &one, &distance);
  check_near(distance, 6370.0, 1e-6, "EARTHDISTANCE one radian along the equator");
}

static long file_size(const char* path) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) return -1;
  fseek(file, 0, SEEK_END);
  const long size = ftell(file);
  fclose(file);
  return size;
}

static void input_deck(const char* directory) {
  __typeof__(&COPYIN) copy = RESOLVE(COPYIN);
  char deck[MAX_PATH], listing[MAX_PATH];
  snprintf(deck, sizeof deck, "%s\\deck.dat", directory);
  snprintf(listing, sizeof listing, "%s\\listing.txt", directory);
  FILE* file = fopen(deck, "wb");
  check(file != NULL, "the deck file can be written");
  if (file == NULL) return;
  fputs("ID a one-card deck\nZZ\n", file);
  fclose(file);
  const long deck_bytes = file_size(deck);

  /* One record line and the closing line, 89 columns and a line feed each. */
  int32_t result = 99;
  CALL("COPYIN", copy, deck, (int32_t)strlen(deck), listing, (int32_t)strlen(listing), &result);
  check(result == 0, "COPYIN copies the deck");
  check(file_size(listing) == 2 * 90, "COPYIN listing of two lines");

  /* A listing over its own deck is refused before the deck is touched. */
  result = 99;
  CALL("COPYIN", copy, deck, (int32_t)strlen(deck), deck, (int32_t)strlen(deck), &result);
  check(result == -3, "COPYIN refuses to write the listing over the deck");
  check(file_size(deck) == deck_bytes, "the deck is left whole");
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s PATH\\quorvale.dll WORK_DIRECTORY\n", argv[0]);
    return 2;
  }
  library = LoadLibraryA(argv[1]);
  if (library == NULL) {
    printf("FAIL: LoadLibrary(\"%s\") failed with error %lu\n", argv[1], (unsigned long)GetLastError());
    return 1;
  }
  names_resolve_alike();
  if (failures == 0) {
    frame();
    tables();
    storms();
    losses();
    unit_hydrographs();
    hydraulics();
    routing();
    kinematic_wave();
    units_and_geodesy();
    input_deck(argv[2]);
  }
  FreeLibrary(library);
  printf("%s: %d failure(s)\n", failures == 0 ? "PASSED" : "FAILED", failures);
  return failures == 0 ? 0 : 1;
}
