// Receipt: an order as its customer saw it at checkout, and the checkout text
// that shows it. The live checkout and the owner's report of a recorded
// invoice both write that text here, so the two cannot drift apart; the book
// stores the same record.
#ifndef WEBSHOP_RECEIPT_RECEIPT_H
#define WEBSHOP_RECEIPT_RECEIPT_H

#include <string>
#include <string_view>
#include <vector>

#include "Money/money.h"
#include "Text/visible_text.h"

// One product line of an order.
struct Receipt_Line {
  int slot = 0;         // the order's slot number, as shown at checkout
  std::string product;  // the product's name
  std::string model;
  std::string priceText;  // the price as printed at checkout ("19.99")
  Money price;            // the same price, exact
};

// The customer and the order as the customer saw them, and the till that
// sold it.
struct Receipt {
  std::string customerName;
  std::string address;
  std::vector<Receipt_Line> lines;  // in slot order
  std::string totalText;            // "Total to Pay" as printed
  Money total;                      // the exact sum of the lines' prices
  std::string till;                 // the till's name (tillName); empty when unknown
};

// Appends the heading of an order's summary, "Here is the summary of your
// order" and a blank line.
void appendSummaryHeading(std::string& text);

// Appends the summary line of a product in slot `slot`: "[Number: k]", the
// product's details (appendProductDetails) and a line break.
void appendSummaryLine(std::string& text, int slot, std::string_view product,
                       std::string_view model, std::string_view priceText,
                       Outside_Text_Writer writeText);

// Appends the end of an order's summary: a blank line, "Number of Products: "
// with `count`, and "Total to Pay: " with `totalText`, each with its line break.
void appendSummaryFooting(std::string& text, int count, std::string_view totalText,
                          Outside_Text_Writer writeText);

// Appends "Reciever Name > " and the name, "\nDelivery Address > " and the
// address, and a line break.
void appendDeliveryDetails(std::string& text, std::string_view name, std::string_view address,
                           Outside_Text_Writer writeText);

// Appends the checkout text of `receipt` under `invoice`: "Order Summary
// Information", the summary of the order (a "[Number: k][Name: ...]" line
// per product, the number of products, the total to pay), "Delivery
// Information" with the customer's name and address, and "Invoice Number: N"
// with its line break.
void appendCheckoutText(std::string& text, const Receipt& receipt, int invoice,
                        Outside_Text_Writer writeText);

#endif  // WEBSHOP_RECEIPT_RECEIPT_H
