// Compares Money's console text with printf's "%.6g", the form a stream
// writes a number in, wherever those 6 significant digits state the amount
// exactly, and with the plain exact decimal everywhere else: for every amount
// from -4294.967296 to 4294.967296 dollars (every count of micros that fits
// in 33 bits with its sign) and for every amount of the price range with at
// most 6 significant digits. Too slow for the test suite (minutes of CPU
// time, spread over every core); run it by hand after a change to
// src/Money/money.cpp:
//   cmake --build --preset dev --target every_price_check
//   build/dev/tests/number_text/every_price_check
#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Money/money.h"

namespace {

// Significant digits of the console's general notation.
constexpr int kConsoleDigits = 6;

// What the console shows for `micros`, made without Money: "%.6g" of the
// nearest double where the amount has at most 6 significant digits (its
// digits are then the exact ones), otherwise the exact decimal that printf
// writes from the integer parts, its trailing zeros dropped.
std::string expectedText(std::int64_t micros) {
  char text[64];
  std::uint64_t magnitude =
      micros < 0 ? 0 - static_cast<std::uint64_t>(micros) : static_cast<std::uint64_t>(micros);
  std::uint64_t digits = magnitude;
  while (digits != 0 && digits % 10 == 0) {
    digits /= 10;
  }
  int significant = 0;
  for (; digits != 0; digits /= 10) {
    ++significant;
  }
  if (significant <= kConsoleDigits) {
    std::snprintf(text, sizeof text, "%.*g", kConsoleDigits, static_cast<double>(micros) / 1e6);
    return text;
  }
  std::snprintf(text, sizeof text, "%s%" PRIu64 ".%06" PRIu64, micros < 0 ? "-" : "",
                magnitude / 1000000, magnitude % 1000000);
  std::string plain = text;
  while (plain.back() == '0') {
    plain.pop_back();
  }
  if (plain.back() == '.') {
    plain.pop_back();
  }
  return plain;
}

}  // namespace

int main() {
  const unsigned threads =
      std::thread::hardware_concurrency() > 0 ? std::thread::hardware_concurrency() : 1;
  std::atomic<std::uint64_t> checked{0};
  std::atomic<std::uint64_t> mismatches{0};
  const auto check = [&](std::int64_t micros) {
    const std::string text = Money::fromMicros(micros).consoleText();
    const std::string expected = expectedText(micros);
    if (text != expected && mismatches.fetch_add(1) < 20) {
      std::printf("%" PRId64 " micros: %s instead of %s\n", micros, text.c_str(), expected.c_str());
    }
  };
  std::vector<std::thread> workers;
  for (unsigned first = 0; first < threads; ++first) {
    workers.emplace_back([first, threads, &check, &checked] {
      std::uint64_t count = 0;
      constexpr std::int64_t kSmallest = -(std::int64_t{1} << 32);
      constexpr std::int64_t kLargest = std::int64_t{1} << 32;
      for (std::int64_t micros = kSmallest + first; micros <= kLargest; micros += threads) {
        check(micros);
        ++count;
      }
      // Every amount of 1 to 6 significant digits at every power of ten of
      // the range, both signs.
      for (std::int64_t digits = 1 + first; digits < 1000000; digits += threads) {
        for (std::int64_t scale = 1; digits <= Money::kPriceLimitMicros / scale; scale *= 10) {
          check(digits * scale);
          check(-digits * scale);
          count += 2;
        }
      }
      checked += count;
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  std::printf("%" PRIu64 " of %" PRIu64 " amounts differ\n", mismatches.load(), checked.load());
  return mismatches.load() == 0 ? 0 : 1;
}
