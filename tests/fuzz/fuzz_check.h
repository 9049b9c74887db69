// Test helper of the fuzz targets: an invariant check that holds in every build
// type, since a fuzz target is only as good as the faults it can report.
#ifndef WEBSHOP_TESTS_FUZZ_FUZZ_CHECK_H
#define WEBSHOP_TESTS_FUZZ_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

// Aborts with `what` on standard error when `holds` is false; libFuzzer then
// keeps the input as a crash, and a replay fails.
inline void fuzzCheck(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

#endif  // WEBSHOP_TESTS_FUZZ_FUZZ_CHECK_H
