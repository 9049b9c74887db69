#include "SqliteBook/internal/takings_tally.h"

#include <algorithm>
#include <utility>

#include "OrderBook/book_time.h"

Takings_Tally::Takings_Tally(std::vector<std::int64_t> starts) : dayStarts(std::move(starts)) {
  for (const std::int64_t start : dayStarts) {
    dayStartTexts.push_back(bookTimeText(start));
  }
  for (std::size_t index = 0; index + 1 < dayStarts.size(); ++index) {
    days.push_back({dayStarts[index], 0, 0, Money()});
  }
}

bool Takings_Tally::addInvoice(std::string_view time, std::string_view till, Money total) {
  if (days.empty()) {
    return true;
  }
  // Invoices mostly come in time order: the day of the last one, or a later.
  if (time < dayStartTexts[day] || time >= dayStartTexts[day + 1]) {
    const auto after = std::upper_bound(dayStartTexts.begin(), dayStartTexts.end(), time);
    const auto found = static_cast<std::size_t>(after - dayStartTexts.begin());
    day = std::min(found > 0 ? found - 1 : 0, days.size() - 1);
  }
  Day_Takings& today = days[day];
  if (!today.total.add(total)) {
    return false;
  }
  ++today.invoices;
  key.assign(till);
  auto place = tillPlaces.find(key);
  if (place == tillPlaces.end()) {
    place = tillPlaces.emplace(key, tills.size()).first;
    tills.push_back({key, 0, Money()});
  }
  Till_Takings& counted = tills[place->second];
  ++counted.invoices;
  return counted.total.add(total);
}

bool Takings_Tally::addLine(std::string_view product, std::string_view model, Money price) {
  if (days.empty()) {
    return true;
  }
  // The name's length first, so that no two pairs make the same key.
  key.assign(std::to_string(product.size()));
  key += ':';
  key += product;
  key += model;
  auto place = productPlaces.find(key);
  if (place == productPlaces.end()) {
    place = productPlaces.emplace(key, products.size()).first;
    products.push_back({std::string(product), std::string(model), 0, Money()});
  }
  Product_Takings& counted = products[place->second];
  ++counted.sold;
  ++days[day].products;
  return counted.amount.add(price);
}

Takings Takings_Tally::result() const {
  Takings takings;
  std::copy_if(days.begin(), days.end(), std::back_inserter(takings.days),
               [](const Day_Takings& counted) { return counted.invoices > 0; });
  takings.products = products;
  std::sort(takings.products.begin(), takings.products.end(),
            [](const Product_Takings& left, const Product_Takings& right) {
              return std::tie(left.product, left.model) < std::tie(right.product, right.model);
            });
  takings.tills = tills;
  std::sort(
      takings.tills.begin(), takings.tills.end(),
      [](const Till_Takings& left, const Till_Takings& right) { return left.till < right.till; });
  return takings;
}
