// quorvale-sample FILE: writes the sample GeoPackage to FILE.
#include <cstdio>
#include <exception>

#include "sample.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.gpkg\n", argv[0]);
    return 2;
  }
  try {
    quorvale::sample::write_sample_geopackage(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}
