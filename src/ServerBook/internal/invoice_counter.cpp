#include "ServerBook/internal/invoice_counter.h"

#include <cstdlib>
#include <optional>
#include <vector>

namespace {

// Whether the account may read the credit notes' numbers, which take
// theirs from the same counter: the owner's may, and a till's granted them.
constexpr char kMayReadCreditNotes[] =
    "SELECT has_column_privilege('credit_notes', 'credit_note', 'SELECT')";
// The counter's number and the highest number the book holds, read from one
// moment of it; a till's account may read them (SELECT on invoice_counter,
// and on invoices' numbers).
constexpr char kCounterAndHighest[] =
    "SELECT (SELECT min(next_invoice) FROM invoice_counter),"
    " (SELECT coalesce(max(invoice), 0) FROM invoices)";
constexpr char kCounterAndHighestOfBoth[] =
    "SELECT (SELECT min(next_invoice) FROM invoice_counter),"
    " greatest((SELECT coalesce(max(invoice), 0) FROM invoices),"
    " (SELECT coalesce(max(credit_note), 0) FROM credit_notes))";

}  // namespace

bool counterIsAboveHighest(Pg_Connection& connection, const std::string& name,
                           std::string& reason) {
  std::vector<Pg_Row> rows;
  if (const Pg_Status read = connection.run(kMayReadCreditNotes, {}, rows); !read.ok()) {
    reason = name + ": cannot be used as the order book (" + read.message() + ")";
    return false;
  }
  const bool creditNotes = answersTrue(rows);
  if (const Pg_Status read =
          connection.run(creditNotes ? kCounterAndHighestOfBoth : kCounterAndHighest, {}, rows);
      !read.ok()) {
    reason = name + ": cannot be used as the order book (" + read.message() + ")";
    return false;
  }
  const bool whole = rows.size() == 1 && rows[0].size() == 2;
  const std::string next = whole ? rows[0][0].value_or("") : "";
  const long long highest = whole ? std::strtoll(rows[0][1].value_or("0").c_str(), nullptr, 10) : 0;
  if (!next.empty() && std::strtoll(next.c_str(), nullptr, 10) > highest) {
    return true;
  }
  reason = name + ": its invoice_counter says the next invoice is " +
           (next.empty() ? "none" : next) + ", not above its highest number, " +
           std::to_string(highest) +
           ": a checkout would give a number the book holds (a restored or changed book); as "
           "the account that owns its tables, set it above the last number printed "
           "(UPDATE invoice_counter SET next_invoice = N)";
  return false;
}
