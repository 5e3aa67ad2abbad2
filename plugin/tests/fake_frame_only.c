/* A stand-in library file that has the frame's QUORVALE and none of the routing routines, for the test of
 * a routine missing from the library. */
__attribute__((visibility("default"))) void QUORVALE(void) {}
