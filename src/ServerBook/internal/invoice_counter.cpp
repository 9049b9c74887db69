#include "ServerBook/internal/invoice_counter.h"

#include <cstdlib>
#include <vector>

namespace {

// The counter's number and the highest invoice; a till's account may read
// both (SELECT on invoice_counter, and on invoices' numbers).
constexpr char kCounterAndHighest[] =
    "SELECT (SELECT min(next_invoice) FROM invoice_counter),"
    " (SELECT coalesce(max(invoice), 0) FROM invoices)";

}  // namespace

bool counterIsAboveHighest(Pg_Connection& connection, const std::string& name,
                           std::string& reason) {
  std::vector<Pg_Row> rows;
  if (const Pg_Status read = connection.run(kCounterAndHighest, {}, rows); !read.ok()) {
    reason = name + ": cannot be used as the order book (" + read.message() + ")";
    return false;
  }
  const std::string next = rows.size() == 1 && rows[0].size() == 2 ? rows[0][0].value_or("") : "";
  const std::string highest =
      rows.size() == 1 && rows[0].size() == 2 ? rows[0][1].value_or("0") : "0";
  if (!next.empty() &&
      std::strtoll(next.c_str(), nullptr, 10) > std::strtoll(highest.c_str(), nullptr, 10)) {
    return true;
  }
  reason = name + ": its invoice_counter says the next invoice is " +
           (next.empty() ? "none" : next) + ", not above its highest invoice, " + highest +
           ": a checkout would give a number the book holds (a restored or changed book); as "
           "the account that owns its tables, set it above the last invoice number printed "
           "(UPDATE invoice_counter SET next_invoice = N)";
  return false;
}
