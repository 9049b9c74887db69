// Credit_Takings: what the credit notes of a takings request add up to, by
// the day each was issued, by the product of each line it takes back and by
// the till of the invoice it corrects; summed as a book reads them, one row
// at a time, apart from the invoices' own sums, and folded into those.
#ifndef WEBSHOP_ORDERBOOK_CREDIT_TAKINGS_H
#define WEBSHOP_ORDERBOOK_CREDIT_TAKINGS_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "Money/money.h"
#include "OrderBook/takings.h"

class Credit_Takings {
 public:
  // Days as `dayOf` cuts them (Takings_Request::dayOf).
  explicit Credit_Takings(std::function<Day_Span(std::int64_t time)> dayOf);

  // Counts a credit note issued at `time` (UTC seconds since 1970) of
  // `amount` against an invoice of `till`. False when a sum would leave the
  // range of an amount: the sums are then no longer whole.
  bool addCreditNote(std::int64_t time, const std::string& till, Money amount);

  // Counts a line that the credit note counted last takes back; false as
  // addCreditNote.
  bool addLine(const std::string& product, const std::string& model, Money price);

  // Adds these sums to the invoices' `takings`: each day, product and till
  // gains its credit notes, a row of its own where it had no invoices, in
  // the tables' order. False when a sum would leave the range of an amount.
  bool foldInto(Takings& takings) const;

 private:
  std::function<Day_Span(std::int64_t time)> dayOf;
  std::map<std::int64_t, Day_Takings> days;  // by their start
  std::map<std::pair<std::string, std::string>, Product_Takings> products;
  std::map<std::string, Till_Takings> tills;
  std::int64_t day = 0;  // the start of the day of the note counted last
};

#endif  // WEBSHOP_ORDERBOOK_CREDIT_TAKINGS_H
