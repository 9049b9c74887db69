/*
 * Adds up a stream of invoices and their lines by day, till and product. An invoice must come
 * before its lines, since addInvoice picks the day that addLine then counts into. Both fill the
 * shared `key` before they call find, which turns it into a place in the tills or the products.
 * result sorts copies, so the places stay valid.
 */
#include "SqliteBook/internal/takings_tally.h"

#include <algorithm>
#include <utility>

#include "OrderBook/book_time.h"

Takings_Tally::Takings_Tally(std::vector<std::int64_t> starts) : dayStarts(std::move(starts)) {
  for (const std::int64_t start : dayStarts) {
    dayStartTexts.push_back(bookTimeText(start));
  }
  // Three starts make two days; none or one makes no day, and then invoices and lines are accepted
  // uncounted.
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
    // With three starts, a time in the second day finds 2 and gives day 1; times outside the days
    // are clamped to the first or last.
    day = std::min(found > 0 ? found - 1 : 0, days.size() - 1);
  }
  Day_Takings& today = days[day];
  if (!today.total.add(total)) {
    return false;
  }
  ++today.invoices;
  key.assign(till);
  Till_Takings& counted = find(tillPlaces, tills, [&] {
    return Till_Takings{std::string(till), 0, Money()};
  });
  ++counted.invoices;
  return counted.total.add(total);
}

bool Takings_Tally::addLine(std::string_view product, std::string_view model, Money price) {
  if (days.empty()) {
    return true;
  }
  // The name's length first, in eight bytes, so that no two pairs make the
  // same key.
  key.clear();
  for (int shift = 0; shift < 64; shift += 8) {
    key += static_cast<char>((static_cast<std::uint64_t>(product.size()) >> shift) & 0xffU);
  }
  key += product;
  key += model;
  Product_Takings& counted = find(productPlaces, products, [&] {
    return Product_Takings{std::string(product), std::string(model), 0, Money()};
  });
  ++counted.sold;
  ++days[day].products;
  return counted.amount.add(price);
}

template <typename Counted, typename Make>
Counted& Takings_Tally::find(std::unordered_map<std::string_view, std::size_t>& places,
                             std::vector<Counted>& counted, Make make) {
  auto place = places.find(key);
  if (place == places.end()) {
    // The map's view must be of this stored copy, as `key` is overwritten by the next lookup. The
    // place is the size before the push, so the new entry lands there.
    keys.push_back(key);
    place = places.emplace(keys.back(), counted.size()).first;
    counted.push_back(make());
  }
  return counted[place->second];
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
