#include "SqliteBook/internal/takings_pass.h"

#include <limits>

#include "Money/money.h"

namespace {

// The numbers from ?1 up to ?2 that the invoices of a range were given. A
// time index finds them without reading an invoice.
constexpr char kRangeNumbers[] =
    "SELECT min(invoice), max(invoice) FROM invoices WHERE time >= ?1 AND time < ?2";
// The invoices with numbers from ?3 up to ?4 whose times lie in the range,
// in number order. The unary plus keeps SQLite to the table's own order
// instead of the time index, which would make it sort them.
constexpr char kHeads[] =
    "SELECT invoice, time, till, total FROM invoices"
    " WHERE invoice BETWEEN ?3 AND ?4 AND +time >= ?1 AND +time < ?2 ORDER BY invoice";
// The lines of the same numbers, in the order of their key.
constexpr char kLines[] =
    "SELECT invoice, product, model, price FROM invoice_lines"
    " WHERE invoice BETWEEN ?1 AND ?2 ORDER BY invoice, slot";

}  // namespace

Takings_Pass_End tallyInvoices(Sqlite_Database& database, const std::string& from,
                               const std::string& to, bool open, Takings_Tally& tally) {
  long long lowest = std::numeric_limits<long long>::min();
  long long highest = std::numeric_limits<long long>::max();
  if (!open) {
    Sqlite_Statement numbers(database, kRangeNumbers);
    numbers.bind(1, from);
    numbers.bind(2, to);
    if (!numbers.isReady() || numbers.step() != Sqlite_Statement::Step::row) {
      return Takings_Pass_End::unreadable;
    }
    if (numbers.columnIsNull(0)) {
      return Takings_Pass_End::done;  // no invoice in the range
    }
    lowest = numbers.columnInteger(0);
    highest = numbers.columnInteger(1);
  }
  Sqlite_Statement heads(database, kHeads);
  Sqlite_Statement lines(database, kLines);
  if (!heads.isReady() || !lines.isReady()) {
    return Takings_Pass_End::unreadable;
  }
  heads.bind(1, from);
  heads.bind(2, to);
  heads.bind(3, lowest);
  heads.bind(4, highest);
  lines.bind(1, lowest);
  lines.bind(2, highest);
  Sqlite_Statement::Step lineStep = lines.step();
  Sqlite_Statement::Step headStep = Sqlite_Statement::Step::done;
  while ((headStep = heads.step()) == Sqlite_Statement::Step::row) {
    const long long invoice = heads.columnInteger(0);
    if (!tally.addInvoice(heads.columnTextView(1), heads.columnTextView(2),
                          Money::fromMicros(heads.columnInteger(3)))) {
      return Takings_Pass_End::beyondAmount;
    }
    // Lines of invoices outside the range, or of none (which a book's
    // foreign key keeps out), are passed over.
    while (lineStep == Sqlite_Statement::Step::row && lines.columnInteger(0) < invoice) {
      lineStep = lines.step();
    }
    while (lineStep == Sqlite_Statement::Step::row && lines.columnInteger(0) == invoice) {
      if (!tally.addLine(lines.columnTextView(1), lines.columnTextView(2),
                         Money::fromMicros(lines.columnInteger(3)))) {
        return Takings_Pass_End::beyondAmount;
      }
      lineStep = lines.step();
    }
    if (lineStep == Sqlite_Statement::Step::failed) {
      return Takings_Pass_End::unreadable;
    }
  }
  return headStep == Sqlite_Statement::Step::done ? Takings_Pass_End::done
                                                  : Takings_Pass_End::unreadable;
}
