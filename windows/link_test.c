/*
 * A Windows C program that links quorvale.dll through its import library and calls the header's
 * declarations directly: the loader resolves ROUTEMUSKINGUM and DECODEERRORCODE by their bare names.
 */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "quorvale/quorvale.h"

int main(void) {
  /* dt = 1 h, K = 1 h per sub-reach, x = 0.25: C1 = 0.2, C2 = 0.6, C3 = 0.2; the second sub-reach's
   * third outflow is 0.2 x 16.4 + 0.6 x 12 + 0.2 x 10.4 = 12.56. */
  int32_t interval = 60, reaches = 2, n = 3, status = -1;
  double k = 2.0, x = 0.25, initial[2] = {10.0, 10.0}, finals[2], q[3] = {10.0, 20.0, 10.0}, out[3];
  char message[90];
  ROUTEMUSKINGUM(&interval, &k, &x, &reaches, initial, finals, &n, q, out, &status, message,
                 (int32_t)sizeof message);
  int failures = 0;
  if (status != 0 || fabs(out[2] - 12.56) > 1e-12) {
    printf("FAIL: ROUTEMUSKINGUM gave status %ld and %.17g\n", (long)status, out[2]);
    ++failures;
  }
  int32_t code = 21 * 512 + 12 * 8 + 4, number = 0, severity = 0;
  char name[32];
  DECODEERRORCODE(&code, name, 32, &number, &severity);
  if (memcmp(name, "ChannelDepthCircle ", 19) != 0 || number != 12 || severity != 4) {
    printf("FAIL: DECODEERRORCODE gave %.32s %ld %ld\n", name, (long)number, (long)severity);
    ++failures;
  }
  printf("%s: %d failure(s)\n", failures == 0 ? "PASSED" : "FAILED", failures);
  return failures == 0 ? 0 : 1;
}
