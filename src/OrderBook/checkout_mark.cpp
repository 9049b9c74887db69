#include "OrderBook/checkout_mark.h"

#include <cstddef>
#include <cstdint>
#include <random>

namespace {

bool sameLine(const Book_Line& left, const Book_Line& right) {
  return left.slot == right.slot && left.product == right.product && left.model == right.model &&
         left.priceText == right.priceText && left.price == right.price;
}

}  // namespace

bool sameOrder(const Book_Order& left, const Book_Order& right) {
  if (left.customerName != right.customerName || left.address != right.address ||
      left.totalText != right.totalText || left.total != right.total || left.till != right.till ||
      left.lines.size() != right.lines.size()) {
    return false;
  }
  for (std::size_t counter = 0; counter < left.lines.size(); ++counter) {
    if (!sameLine(left.lines[counter], right.lines[counter])) {
      return false;
    }
  }
  return true;
}

std::string newCheckoutMark() {
  std::random_device random;
  std::string mark;
  for (int counter = 0; counter < 4; ++counter) {
    const std::uint32_t word = random();
    for (int shift = 28; shift >= 0; shift -= 4) {
      mark += "0123456789abcdef"[(word >> shift) & 15U];
    }
  }
  return mark;
}
