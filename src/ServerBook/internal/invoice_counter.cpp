#include "ServerBook/internal/invoice_counter.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

// The counter's number and the highest invoice; a till's account may read
// both (SELECT on invoice_counter, and on invoices' numbers).
constexpr char kCounterAndHighest[] =
    "SELECT (SELECT min(next_invoice) FROM invoice_counter),"
    " (SELECT coalesce(max(invoice), 0) FROM invoices),"
    " has_column_privilege('credit_notes', 'credit_note', 'SELECT')";
// The highest credit note, which takes its number from the same counter:
// read where the account may (the owner's, and a till's granted the
// credit notes' numbers).
constexpr char kHighestCreditNote[] = "SELECT coalesce(max(credit_note), 0) FROM credit_notes";

}  // namespace

bool counterIsAboveHighest(Pg_Connection& connection, const std::string& name,
                           std::string& reason) {
  std::vector<Pg_Row> rows;
  if (const Pg_Status read = connection.run(kCounterAndHighest, {}, rows); !read.ok()) {
    reason = name + ": cannot be used as the order book (" + read.message() + ")";
    return false;
  }
  const bool whole = rows.size() == 1 && rows[0].size() == 3;
  const std::string next = whole ? rows[0][0].value_or("") : "";
  long long highest = whole ? std::strtoll(rows[0][1].value_or("0").c_str(), nullptr, 10) : 0;
  if (whole && rows[0][2] == std::optional<std::string>("t")) {
    if (const Pg_Status read = connection.run(kHighestCreditNote, {}, rows); !read.ok()) {
      reason = name + ": cannot be used as the order book (" + read.message() + ")";
      return false;
    }
    if (rows.size() == 1 && rows[0].size() == 1) {
      highest = std::max(highest, std::strtoll(rows[0][0].value_or("0").c_str(), nullptr, 10));
    }
  }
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
