// Takings_Tally: sums invoices into takings as they stream past, one at a
// time, for a book that reads them faster than it could group them; what it
// holds grows with the days, products and tills, never with the invoices.
#ifndef WEBSHOP_SQLITEBOOK_TAKINGS_TALLY_H
#define WEBSHOP_SQLITEBOOK_TAKINGS_TALLY_H

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Money/money.h"
#include "OrderBook/takings.h"

class Takings_Tally {
 public:
  // Days that begin at `dayStarts` (UTC seconds, increasing; one more than
  // the days, the last the end of the last day).
  explicit Takings_Tally(std::vector<std::int64_t> dayStarts);

  // Counts an invoice recorded at `time` (the book's form, within the days)
  // by `till`. False when a sum would leave the range of an amount: the
  // tally is then no longer whole.
  bool addInvoice(std::string_view time, std::string_view till, Money total);

  // Counts a product line of the invoice counted last; false as addInvoice.
  bool addLine(std::string_view product, std::string_view model, Money price);

  // The takings counted: days with invoices, products and tills sorted.
  Takings result() const;

 private:
  std::vector<std::int64_t> dayStarts;
  std::vector<std::string> dayStartTexts;  // the same in the book's form
  std::vector<Day_Takings> days;           // one per day, invoices or not
  std::size_t day = 0;                     // the day of the invoice counted last
  // The place in `counted` of the key `key`, added with `make` when new.
  // The keys are kept in `keys`, whose texts do not move as it grows, and
  // looked up by views of them, so that a known key costs no allocation.
  template <typename Counted, typename Make>
  Counted& find(std::unordered_map<std::string_view, std::size_t>& places,
                std::vector<Counted>& counted, Make make);

  // Products by a key of name and model, tills by name: their places in
  // the vectors below.
  std::deque<std::string> keys;
  std::unordered_map<std::string_view, std::size_t> productPlaces;
  std::unordered_map<std::string_view, std::size_t> tillPlaces;
  std::vector<Product_Takings> products;
  std::vector<Till_Takings> tills;
  std::string key;  // the key looked up last, its buffer reused
};

#endif  // WEBSHOP_SQLITEBOOK_TAKINGS_TALLY_H
