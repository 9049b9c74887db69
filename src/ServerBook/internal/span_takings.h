// The lines' side of a server book's takings when the invoices' numbers
// follow the clock: each day's product lines and the products' sums from one
// pass over the lines, each line placed by its invoice's number among the
// days' spans of numbers, with no join to the invoices.
#ifndef WEBSHOP_SERVERBOOK_SPAN_TAKINGS_H
#define WEBSHOP_SERVERBOOK_SPAN_TAKINGS_H

#include <cstdint>
#include <string>
#include <vector>

#include "OrderBook/takings.h"
#include "ServerBook/internal/pg_connection.h"

// The lowest and the highest number of a day's invoices.
struct Number_Span {
  std::int64_t low = 0;
  std::int64_t high = 0;
};

// Fills in each day's product lines and the products of `takings`, whose
// days `spans` gives the numbers of, one span a day in day order, when the
// spans follow each other and each holds its day's invoices and no others
// (a span with gaps, of credit notes or of invoices outside the range, is
// looked at first). `counted` is false, with `takings` as it was, when they
// do not: only a join of the lines to the invoices tells those days apart.
// False, with `why`, when the server did not answer or a sum lies beyond
// the range of an amount.
bool readLinesBySpan(Pg_Connection& connection, const std::vector<Number_Span>& spans,
                     Takings& takings, bool& counted, std::string& why);

#endif  // WEBSHOP_SERVERBOOK_SPAN_TAKINGS_H
