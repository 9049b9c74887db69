// One till of bench/backup: records COUNT orders of three lines into the
// book BOOK as a shop's checkout does, one after the other, and prints the
// time each took: the longest, the 99th percentile and the median, in
// microseconds, on one line.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "BookOpener/book_opener.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: checkout_latency BOOK COUNT TILL\n";
    return 2;
  }
  const int count = std::atoi(argv[2]);
  auto opened = openOrderBook(argv[1], 30);
  if (!opened.ok()) {
    std::cerr << opened.message() << '\n';
    return 1;
  }
  Book_Order order;
  order.customerName = "Customer";
  order.address = "1 Bench Street";
  order.till = argv[3];
  order.lines = {{0, "Desk_Lamp", "LX-200", "19.99", Money::fromMicros(19990000)},
                 {1, "Office_Chair", "OC-5", "149", Money::fromMicros(149000000)},
                 {2, "Clip", "C-4", "19.99", Money::fromMicros(19990000)}};
  order.totalText = "188.98";
  order.total = Money::fromMicros(188980000);
  std::vector<long long> times;
  times.reserve(static_cast<std::size_t>(count));
  for (int checkout = 0; checkout < count; ++checkout) {
    const auto start = std::chrono::steady_clock::now();
    const Book_Result<int> recorded = opened.value()->record(order);
    const auto end = std::chrono::steady_clock::now();
    if (!recorded.ok()) {
      std::cerr << recorded.message() << '\n';
      return 1;
    }
    times.push_back(std::chrono::duration_cast<std::chrono::microseconds>(end - start).count());
  }
  std::sort(times.begin(), times.end());
  const auto at = [&](double share) {
    return times[std::min(times.size() - 1, static_cast<std::size_t>(share * times.size()))];
  };
  std::cout << times.back() << ' ' << at(0.99) << ' ' << at(0.5) << '\n';
  return 0;
}
