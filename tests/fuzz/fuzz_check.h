// Test helper of the fuzz targets: an invariant check that holds in every build
// type, since a fuzz target is only as good as the faults it can report.
#ifndef WEBSHOP_TESTS_FUZZ_FUZZ_CHECK_H
#define WEBSHOP_TESTS_FUZZ_FUZZ_CHECK_H

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

// Aborts with `what` on standard error when `holds` is false; libFuzzer then
// keeps the input as a crash, and a replay fails.
inline void fuzzCheck(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// True when `lines` is one short diagnostic line: at most `most` bytes, its
// one line break at the end and no other control byte, as every quoted
// outside text is cut short and escaped.
inline bool isOneShortLine(const std::string& lines, std::size_t most) {
  if (lines.empty() || lines.size() > most || lines.back() != '\n') {
    return false;
  }
  for (std::size_t counter = 0; counter + 1 < lines.size(); ++counter) {
    const auto byte = static_cast<unsigned char>(lines[counter]);
    if (byte < 0x20 || byte == 0x7F) {
      return false;
    }
  }
  return true;
}

#endif  // WEBSHOP_TESTS_FUZZ_FUZZ_CHECK_H
