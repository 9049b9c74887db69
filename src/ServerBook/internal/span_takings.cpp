#include "ServerBook/internal/span_takings.h"

#include <climits>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>

#include "ServerBook/internal/pg_text.h"

namespace {

// The invoices numbered from each of $1 up to the same place of $2, counted
// in the index of their key.
constexpr char kSpanInvoiceCountsSql[] =
    "SELECT (SELECT count(*) FROM invoices WHERE invoice BETWEEN s.low AND s.high)"
    " FROM unnest($1::integer[], $2::integer[]) WITH ORDINALITY AS s (low, high, place)"
    " ORDER BY s.place";
// The lines grouped by their invoice's place among $1, the days' lowest
// numbers each followed by the number after the day's highest: a day's
// lines have an odd place, 2 k - 1 for the k-th day, and those of the
// numbers before, between and after the days an even one, which the join
// to the odd places up to $2 leaves out. The join, rather than grouping by
// the place itself, tells the server how few groups there are, so that its
// workers share the lines among them, each grouping its own, as they do for
// the products of the whole book; to the server, a place worked out from an
// invoice number could be one per line. (A filter on the numbers as well
// took longer to plan than it saved.)
constexpr char kSpanLineTakingsSql[] =
    "SELECT d.place, l.product, l.model, count(*), (sum(l.price) * 1000000)::bigint"
    " FROM invoice_lines AS l JOIN generate_series(1, $2::integer, 2) AS d (place)"
    " ON d.place = width_bucket(l.invoice, $1::integer[])"
    " GROUP BY d.place, l.product, l.model";

// Whether the spans follow each other, so that the numbers between them
// belong to no day, and each holds as many invoices as its day: all of them
// its own, as numbers are unique. A span without gaps holds its day's alone;
// those with gaps are counted in the invoices' key.
bool spansHoldTheirDays(Pg_Connection& connection, const std::vector<Number_Span>& spans,
                        const std::vector<Day_Takings>& days, bool& hold, std::string& why) {
  hold = false;
  std::vector<std::size_t> withGaps;
  for (std::size_t place = 0; place < spans.size(); ++place) {
    if (spans[place].low > spans[place].high ||
        (place > 0 && spans[place - 1].high >= spans[place].low)) {
      return true;
    }
    if (spans[place].high - spans[place].low + 1 != days[place].invoices) {
      withGaps.push_back(place);
    }
  }
  if (!withGaps.empty()) {
    std::string lows = "{";
    std::string highs = "{";
    for (const std::size_t place : withGaps) {
      const char* comma = lows.size() > 1 ? "," : "";
      lows += comma + std::to_string(spans[place].low);
      highs += comma + std::to_string(spans[place].high);
    }
    std::vector<Pg_Row> rows;
    if (!runs(connection, kSpanInvoiceCountsSql, {{lows + "}", false}, {highs + "}", false}}, rows,
              why)) {
      return false;
    }
    if (rows.size() != withGaps.size()) {
      why = "the server counted the invoices of " + std::to_string(rows.size()) + " of " +
            std::to_string(withGaps.size()) + " days";
      return false;
    }
    for (std::size_t at = 0; at < withGaps.size(); ++at) {
      if (rows[at].empty() || integerOf(rows[at][0]) != days[withGaps[at]].invoices) {
        return true;
      }
    }
  }
  hold = true;
  return true;
}

}  // namespace

bool readLinesBySpan(Pg_Connection& connection, const std::vector<Number_Span>& spans,
                     Takings& takings, bool& counted, std::string& why) {
  counted = false;
  if (spans.empty() || spans.size() != takings.days.size()) {
    return true;
  }
  bool hold = false;
  if (!spansHoldTheirDays(connection, spans, takings.days, hold, why)) {
    return false;
  }
  if (!hold) {
    return true;
  }
  // No invoice is numbered above the highest integer, so a last day that
  // ends there has nothing after it.
  std::string bounds = "{";
  for (const Number_Span& span : spans) {
    bounds += (bounds.size() > 1 ? "," : "") + std::to_string(span.low);
    if (span.high < INT_MAX) {
      bounds += "," + std::to_string(span.high + 1);
    }
  }
  std::vector<Pg_Row> rows;
  if (!runs(connection, kSpanLineTakingsSql,
            {{bounds + "}", false}, {std::to_string(2 * spans.size() - 1), false}}, rows, why)) {
    return false;
  }
  std::vector<std::int64_t> lines(spans.size(), 0);
  std::map<std::pair<std::string, std::string>, Product_Takings> products;
  for (const Pg_Row& row : rows) {
    const std::int64_t place = integerOf(row[0]);
    const std::size_t day = static_cast<std::size_t>((place - 1) / 2);
    if (place < 1 || place % 2 == 0 || day >= spans.size()) {
      why = "the server placed lines at " + std::to_string(place) + ", not a day's place";
      return false;
    }
    const std::int64_t sold = integerOf(row[3]);
    lines[day] += sold;
    std::string product = bytesOf(row[1]);
    std::string model = bytesOf(row[2]);
    Product_Takings& takingsOf =
        products.try_emplace({product, model}, Product_Takings{product, model, 0, Money()})
            .first->second;
    takingsOf.sold += sold;
    if (!takingsOf.amount.add(Money::fromMicros(integerOf(row[4])))) {
      why = "the takings add up to more than an amount can hold";
      return false;
    }
  }
  for (std::size_t day = 0; day < spans.size(); ++day) {
    takings.days[day].products = lines[day];
  }
  for (auto& entry : products) {
    takings.products.push_back(std::move(entry.second));
  }
  counted = true;
  return true;
}
