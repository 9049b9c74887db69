#include "OrderBook/credit_takings.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

// The place in `rows` (sorted by `key`) of the row whose key is `wanted`,
// a new row made there when there is none.
template <typename Row, typename Key, typename Make>
Row& rowOf(std::vector<Row>& rows, const Key& wanted, Key (*key)(const Row&), Make make) {
  const auto place =
      std::lower_bound(rows.begin(), rows.end(), wanted,
                       [key](const Row& row, const Key& other) { return key(row) < other; });
  if (place != rows.end() && key(*place) == wanted) {
    return *place;
  }
  return *rows.insert(place, make());
}

std::int64_t dayKey(const Day_Takings& day) { return day.start; }
std::pair<std::string, std::string> productKey(const Product_Takings& product) {
  return {product.product, product.model};
}
std::string tillKey(const Till_Takings& till) { return till.till; }

}  // namespace

Credit_Takings::Credit_Takings(std::function<Day_Span(std::int64_t time)> dayOf)
    : dayOf(std::move(dayOf)) {}

bool Credit_Takings::addCreditNote(std::int64_t time, const std::string& till, Money amount) {
  day = dayOf(time).start;
  Day_Takings& counted = days[day];
  counted.start = day;
  ++counted.creditNotes;
  Till_Takings& ofTill = tills[till];
  ofTill.till = till;
  ++ofTill.creditNotes;
  return counted.credits.add(amount) && ofTill.credited.add(amount);
}

bool Credit_Takings::addLine(const std::string& product, const std::string& model, Money price) {
  ++days[day].takenBack;
  Product_Takings& counted = products[{product, model}];
  counted.product = product;
  counted.model = model;
  ++counted.takenBack;
  return counted.credited.add(price);
}

bool Credit_Takings::foldInto(Takings& takings) const {
  for (const auto& [start, credited] : days) {
    Day_Takings& row = rowOf(takings.days, start, dayKey, [start = start] {
      Day_Takings made;
      made.start = start;
      return made;
    });
    row.creditNotes += credited.creditNotes;
    row.takenBack += credited.takenBack;
    if (!row.credits.add(credited.credits)) {
      return false;
    }
  }
  for (const auto& [key, credited] : products) {
    Product_Takings& row = rowOf(takings.products, key, productKey, [&key = key] {
      Product_Takings made;
      made.product = key.first;
      made.model = key.second;
      return made;
    });
    row.takenBack += credited.takenBack;
    if (!row.credited.add(credited.credited)) {
      return false;
    }
  }
  for (const auto& [name, credited] : tills) {
    Till_Takings& row = rowOf(takings.tills, name, tillKey, [&name = name] {
      Till_Takings made;
      made.till = name;
      return made;
    });
    row.creditNotes += credited.creditNotes;
    if (!row.credited.add(credited.credited)) {
      return false;
    }
  }
  return true;
}
