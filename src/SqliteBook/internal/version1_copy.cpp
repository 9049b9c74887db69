#include "SqliteBook/internal/version1_copy.h"

#include <charconv>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "SqliteBook/internal/version1_amount.h"

namespace {

// The invoices copied at a time, with their lines: the lines' totals are
// kept for that many, and their pages are still in SQLite's cache when the
// invoices that take the totals are written.
constexpr long long kInvoicesAtOnce = 4096;

// The last invoice of the span that starts at ?1 and holds ?2 + 1
// invoices; no row when the book ends sooner.
constexpr char kSpanEnd[] =
    "SELECT invoice FROM invoices_v1 WHERE invoice >= ?1 ORDER BY invoice LIMIT 1 OFFSET ?2";
constexpr char kFirstInvoice[] = "SELECT min(invoice) FROM invoices_v1";
constexpr char kLastInvoice[] = "SELECT max(invoice) FROM invoices_v1";

// The SQL functions of the copy: the amount of a line's price, added to
// its invoice's total, an invoice's total, taken, and its mark.
constexpr char kLinePrice[] = "version1_line_price";
constexpr char kInvoiceTotal[] = "version1_invoice_total";
constexpr char kInvoiceMark[] = "version1_mark";

// Each is one statement that reads the old table in its own order, a span
// of invoices at a time, and appends to the new one, so SQLite does the
// copy without a step of ours per row.
constexpr char kCopyLines[] =
    "INSERT INTO invoice_lines (invoice, slot, product, model, price_text, price)"
    " SELECT invoice, slot, product, model, price_text, version1_line_price(invoice, price)"
    " FROM invoice_lines_v1 WHERE invoice BETWEEN ?1 AND ?2 ORDER BY invoice, slot";
constexpr char kCopyInvoices[] =
    "INSERT INTO invoices (invoice, checkout, time, till, customer_name, address, total_text,"
    " total)"
    " SELECT invoice, version1_mark(invoice), time, '', customer_name, address, total_text,"
    " version1_invoice_total(invoice)"
    " FROM invoices_v1 WHERE invoice BETWEEN ?1 AND ?2 ORDER BY invoice";

// An upgraded invoice's mark: "v1-" and its number in ten digits, zeros
// before it (every number an invoice can take has ten at most). So the
// marks sort as the numbers do and each is added at the end of their
// index, as the invoice is at the end of its table, rather than anywhere
// in it ("v1-10000" sorts between "v1-1000" and "v1-1001").
std::size_t writeMark(long long invoice, char* text) {
  constexpr char kPrefix[] = "v1-";
  constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;
  constexpr std::size_t kDigits = 10;
  char digits[24];
  static_assert(kPrefixLength + sizeof digits <= Sqlite_Database::kShortText,
                "the mark fits the function's text");
  const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, invoice);
  const auto count = static_cast<std::size_t>(written.ptr - digits);
  const std::size_t zeros = count < kDigits && invoice >= 0 ? kDigits - count : 0;
  std::memcpy(text, kPrefix, kPrefixLength);
  std::memset(text + kPrefixLength, '0', zeros);
  std::memcpy(text + kPrefixLength + zeros, digits, count);
  return kPrefixLength + zeros + count;
}

// The totals of the lines of a span of invoices as they are copied, in
// the order of the invoices, taken in that order by the invoices' copy.
class Line_Totals {
 public:
  // Adds a line's amount to its invoice's total; false when the total
  // goes beyond what an amount can be.
  bool add(long long invoice, long long micros) {
    if (totals.empty() || totals.back().invoice != invoice) {
      totals.push_back({invoice, 0, false});
    }
    Total& total = totals.back();
    total.overflowed =
        total.overflowed || __builtin_add_overflow(total.micros, micros, &total.micros);
    overflowed = overflowed || total.overflowed;
    return !total.overflowed;
  }

  // The total of `invoice`'s lines (0 when it has none); false when it
  // went beyond an amount.
  bool take(long long invoice, long long& micros) {
    while (next < totals.size() && totals[next].invoice < invoice) {
      ++next;
    }
    micros = 0;
    if (next < totals.size() && totals[next].invoice == invoice) {
      micros = totals[next].micros;
      return !totals[next++].overflowed;
    }
    return true;
  }

  // Starts the next span.
  void clear() {
    totals.clear();
    next = 0;
  }

  // True once a total has gone beyond an amount.
  bool hasOverflowed() const { return overflowed; }

 private:
  struct Total {
    long long invoice;
    long long micros;
    bool overflowed;
  };
  std::vector<Total> totals;
  std::size_t next = 0;  // the first total not taken
  bool overflowed = false;
};

// The failure of a copy's statement: SQLite's, or the totals' overflow
// that made it (as SQLite's sum would say it).
Sqlite_Status copyFailure(Sqlite_Status failure, const Line_Totals& totals) {
  if (totals.hasOverflowed()) {
    return {Sqlite_Status::Code::failed, "integer overflow"};
  }
  return failure;
}

}  // namespace

Sqlite_Status copyVersion1Rows(Sqlite_Database& database) {
  Line_Totals totals;
  Version1_Prices prices;
  if (Sqlite_Status defined = database.defineCountingFunction(
          kLinePrice,
          [&totals, &prices](long long invoice, double stored, long long& micros) {
            return prices.micros(stored, micros) && totals.add(invoice, micros);
          });
      !defined) {
    return defined;
  }
  if (Sqlite_Status defined = database.defineCountingFunction(
          kInvoiceTotal,
          [&totals](long long invoice, long long& micros) { return totals.take(invoice, micros); });
      !defined) {
    return defined;
  }
  if (Sqlite_Status defined = database.defineFunction(kInvoiceMark, writeMark); !defined) {
    return defined;
  }
  long long first = 0;
  long long last = 0;
  bool empty = false;
  if (Sqlite_Status read = readInteger(database, kFirstInvoice, first, &empty); !read || empty) {
    return read;
  }
  if (Sqlite_Status read = readInteger(database, kLastInvoice, last); !read) {
    return read;
  }
  Sqlite_Statement spanEnd(database, kSpanEnd);
  Sqlite_Statement lines(database, kCopyLines);
  Sqlite_Statement invoices(database, kCopyInvoices);
  for (Sqlite_Statement* statement : {&spanEnd, &lines, &invoices}) {
    if (!statement->isReady()) {
      return statement->prepared();
    }
  }
  spanEnd.bind(2, kInvoicesAtOnce - 1);
  for (;;) {
    spanEnd.bind(1, first);
    long long end = last;
    const Sqlite_Statement::Stepped found = spanEnd.step();
    if (found == Sqlite_Statement::Step::row) {
      end = spanEnd.columnInteger(0);
    } else if (found != Sqlite_Statement::Step::done) {
      return found.status;
    }
    spanEnd.reset();
    totals.clear();
    for (Sqlite_Statement* copy : {&lines, &invoices}) {
      copy->bind(1, first);
      copy->bind(2, end);
      if (Sqlite_Status copied = copy->run(); !copied) {
        return copyFailure(std::move(copied), totals);
      }
    }
    if (end >= last) {
      return {};
    }
    first = end + 1;
  }
}
