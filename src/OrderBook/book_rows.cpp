/*
 * Turns what is read from an order book into checked values. A book's version and then its shape
 * are compared with what is expected, and a mismatch yields a reason naming the book. Amounts
 * stored as floating point become whole micros by way of their decimal digits. Rows that repeat an
 * invoice for each of its lines are folded into one invoice at a time, cut to a bounded size and
 * handed to a visitor.
 */
#include "OrderBook/book_rows.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>

#include "Text/visible_text.h"

bool checkBookVersion(const std::string& name, int version, std::string& reason) {
  if (version == kBookSchemaVersion) {
    return true;
  }
  if (version > kBookSchemaVersion) {
    reason = name + ": holds an order book of schema version " + std::to_string(version) +
             ", written by a newer webshop; this one reads version " +
             std::to_string(kBookSchemaVersion);
  } else if (version >= 1) {
    reason = name + ": is an order book of schema version " + std::to_string(version) +
             ": start a shop of this release on it once to upgrade it";
  } else {
    reason = name + ": holds an order book of unknown schema version " + std::to_string(version);
  }
  return false;
}

// Compares the two lists as sets, so order and repeats do not matter. Only the first difference is
// reported, a surplus line before a lacking one: with a, b expected and a, c found, the reason
// names c. `reason` is untouched on success.
bool hasShape(const std::string& name, int version, const std::vector<std::string>& shape,
              const std::vector<std::string>& expected, std::string& reason) {
  const std::string what = name + ": is not an order book of schema version " +
                           std::to_string(version) + ", though it says so: ";
  for (const std::string& line : shape) {
    if (std::find(expected.begin(), expected.end(), line) == expected.end()) {
      reason = what + "it has " + oneLineForDiagnostic(line, kQuotedBytes * 4) +
               ", which such a book has not";
      return false;
    }
  }
  for (const std::string& line : expected) {
    if (std::find(shape.begin(), shape.end(), line) == shape.end()) {
      reason = what + "it lacks " + oneLineForDiagnostic(line, kQuotedBytes * 4);
      return false;
    }
  }
  return true;
}

// Goes through the float's shortest digits rather than multiplying the double, which would bring
// in binary noise: 19.99 is written "1.999e+01", giving digits 1999 and exponent 1, so 8 digits
// are kept and padded to 19990000 micros. `amount` is set only on success.
bool version1Amount(double stored, Money& amount) {
  // No price the shop stored was infinite, not a number, or beyond a
  // float's range (such a double does not even convert to a float); a
  // damaged book may hold one all the same.
  if (!(std::fabs(stored) <= static_cast<double>(FLT_MAX))) {
    return false;
  }
  // The shortest digits of the float, and where the decimal point goes:
  // "d.ddde+XX" is digits x 10^(XX - (number of digits - 1)).
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, static_cast<float>(stored),
                                     std::chars_format::scientific);
  const std::string_view form(text, static_cast<std::size_t>(written.ptr - text));
  const bool negative = form[0] == '-';
  const std::size_t e = form.find('e');
  std::string digits;
  for (std::size_t at = negative ? 1 : 0; at < e; ++at) {
    if (form[at] != '.') {
      digits += form[at];
    }
  }
  int exponent = 0;
  // from_chars takes a minus sign but no plus, so only the plus is skipped.
  const std::string_view exponentText = form.substr(e + (form[e + 1] == '+' ? 2 : 1));
  std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
  // The count of micros is the digits that come before the millionths'
  // end (`kept` of them, zeros added past the float's own), rounded by the
  // first digit after it.
  const int count = static_cast<int>(digits.size());
  const int kept = exponent + 1 + 6;
  // More digits than the largest price has: beyond the range.
  constexpr int kLimitDigits = 17;
  // Also keeps the loop below within 64 bits, as 17 digits always fit.
  if (kept > kLimitDigits) {
    return false;
  }
  std::int64_t micros = 0;
  for (int at = 0; at < kept; ++at) {
    micros = micros * 10 + (at < count ? digits[static_cast<std::size_t>(at)] - '0' : 0);
  }
  // 5e-07 keeps 0 digits and its first dropped digit is 5, so it becomes 1 micro; 4e-07 becomes 0.
  // With `kept` below zero the amount is under a tenth of a micro and stays 0.
  if (kept >= 0 && kept < count && digits[static_cast<std::size_t>(kept)] >= '5') {
    ++micros;
  }
  if (micros > Money::kPriceLimitMicros) {
    return false;
  }
  amount = Money::fromMicros(negative ? -micros : micros);
  return true;
}

namespace {

bool sameLine(const Book_Line& left, const Book_Line& right) {
  return left.slot == right.slot && left.product == right.product && left.model == right.model &&
         left.priceText == right.priceText && left.price == right.price;
}

}  // namespace

// Texts count as well as amounts, and lines must stand in the same order. The sizes are compared
// first, so the loop can index both lists.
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

// Four random 32-bit words, each written as 8 hex digits from the highest down, make a mark of 32
// characters.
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

Invoice_Folding::Invoice_Folding(std::function<void(const Book_Invoice&)> visit)
    : visit(std::move(visit)) {}

// Returns null when the row continues the invoice being collected; otherwise hands on the previous
// one and returns the record for the caller to fill. Rows of one invoice must come together, or it
// is visited more than once. The record is reused, and its time, customer and total fields keep
// the old values until overwritten.
Book_Invoice* Invoice_Folding::row(int invoice) {
  if (collecting && current.invoice == invoice) {
    return nullptr;
  }
  finish();
  collecting = true;
  current.invoice = invoice;
  current.order.lines.clear();
  current.linesLeftOut = 0;
  return &current;
}

void Invoice_Folding::addLine(Book_Line line) {
  // Lines past the limit are only counted, so a huge invoice cannot grow the record.
  if (current.order.lines.size() >= kShownLines) {
    ++current.linesLeftOut;
    return;
  }
  cut(line.product);
  cut(line.model);
  cut(line.priceText);
  current.order.lines.push_back(std::move(line));
}

// Cutting a text again changes nothing, since its first kShownTextBytes bytes stay the same.
void Invoice_Folding::cut(std::string& text) {
  if (text.size() > kShownTextBytes) {
    text.resize(kShownTextBytes);
    text.shrink_to_fit();
    text += "...";
  }
}

// The caller must call this after the last row too, or the last invoice never reaches `visit`; a
// second call does nothing. The visitor must copy what it keeps, as the record is reused.
void Invoice_Folding::finish() {
  if (collecting) {
    for (std::string* text : {&current.time, &current.order.customerName, &current.order.address,
                              &current.order.totalText, &current.order.till}) {
      cut(*text);
    }
    visit(current);
    current.order.lines.clear();
    collecting = false;
  }
}
