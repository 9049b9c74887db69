// Compares appendPrice with printf's "%.6g", the form a stream writes a
// float in, for every one of the 2^32 floats. Too slow for the test suite
// (minutes of CPU time, spread over every core); run it by hand after a
// change to number_text.cpp:
//   cmake --build --preset dev --target every_price_check
//   build/dev/tests/number_text/every_price_check
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Text/number_text.h"

int main() {
  const unsigned threads =
      std::thread::hardware_concurrency() > 0 ? std::thread::hardware_concurrency() : 1;
  std::atomic<std::uint64_t> mismatches{0};
  std::vector<std::thread> workers;
  for (unsigned first = 0; first < threads; ++first) {
    workers.emplace_back([first, threads, &mismatches] {
      char expected[64];
      std::string text;
      for (std::uint64_t bits = first; bits <= UINT32_MAX; bits += threads) {
        const auto pattern = static_cast<std::uint32_t>(bits);
        float price = 0;
        std::memcpy(&price, &pattern, sizeof price);
        const int length =
            std::snprintf(expected, sizeof expected, "%.*g", 6, static_cast<double>(price));
        text.clear();
        appendPrice(text, price);
        if (text.size() != static_cast<std::size_t>(length) ||
            text.compare(0, text.size(), expected) != 0) {
          if (mismatches.fetch_add(1) < 20) {
            std::printf("bits %08x: %s instead of %s\n", static_cast<unsigned>(pattern),
                        text.c_str(), expected);
          }
        }
      }
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  std::printf("%llu of 4294967296 floats differ\n",
              static_cast<unsigned long long>(mismatches.load()));
  return mismatches.load() == 0 ? 0 : 1;
}
