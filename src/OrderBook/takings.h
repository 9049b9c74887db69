// Takings: what the book's invoices add up to by day, by product and by
// till, summed by the database itself, so that a report of any number of
// invoices holds only its result rows.
#ifndef WEBSHOP_ORDERBOOK_TAKINGS_H
#define WEBSHOP_ORDERBOOK_TAKINGS_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Money/money.h"

// A day: the instants at which it and the next begin (UTC seconds since 1970).
struct Day_Span {
  std::int64_t start = 0;
  std::int64_t end = 0;
};

// Which invoices to sum, and how to cut their times into days.
struct Takings_Request {
  // The invoices recorded at or after `from` and before `to`, in UTC
  // seconds since 1970; an end not given is open.
  std::optional<std::int64_t> from;
  std::optional<std::int64_t> to;
  // The day that holds the instant `time`. The book asks for the days of
  // its invoices alone, so that what it holds grows with the days that
  // have invoices, never with the span of days between them.
  std::function<Day_Span(std::int64_t time)> dayOf;
};

// The invoices of one day, and the credit notes issued on it.
struct Day_Takings {
  std::int64_t start = 0;        // the day's first instant, as the request's dayOf gave it
  std::int64_t invoices = 0;     // the number of invoices
  std::int64_t products = 0;     // the number of product lines in them
  Money total;                   // the sum of their totals
  std::int64_t creditNotes = 0;  // the number of credit notes
  std::int64_t takenBack = 0;    // the number of product lines they take back
  Money credits{};               // the sum of their amounts
};

// One product (name and model) in those invoices, and in the lines those
// credit notes take back.
struct Product_Takings {
  std::string product;
  std::string model;
  std::int64_t sold = 0;       // the number of lines that sold it
  Money amount;                // the sum of their prices
  std::int64_t takenBack = 0;  // the number of lines taken back
  Money credited{};            // the sum of their prices
};

// One till's invoices, and the credit notes against invoices it sold.
struct Till_Takings {
  std::string till;  // its name; empty when the book does not know it
  std::int64_t invoices = 0;
  Money total;
  std::int64_t creditNotes = 0;
  Money credited{};
};

// The sums, each table in increasing order (days by time; products and
// tills by their bytes); days, products and tills without invoices or
// credit notes have no row.
struct Takings {
  std::vector<Day_Takings> days;
  std::vector<Product_Takings> products;
  std::vector<Till_Takings> tills;
};

#endif  // WEBSHOP_ORDERBOOK_TAKINGS_H
