// The shop owner's reports on an order book: the list of invoices, one
// invoice as the customer saw it at checkout, and the whole book as CSV.
// The list and the invoice show stored texts with control characters
// escaped, so that no stored text can drive the owner's terminal; the CSV
// keeps the stored bytes, but for an apostrophe that its spreadsheet form
// puts before a text a spreadsheet would run as a formula.
#ifndef WEBSHOP_ORDERBOOK_ORDER_REPORT_H
#define WEBSHOP_ORDERBOOK_ORDER_REPORT_H

#include <ostream>
#include <string>

#include "OrderBook/order_book.h"

// Appends the list line of `invoice`, its fields separated by tabs: number,
// time, customer name, number of products, total.
void appendListLine(std::string& text, const Book_Invoice& invoice);

// Appends `invoice` as the checkout showed it, from "Order Summary
// Information" through "Invoice Number: N" and its line break.
void appendInvoiceText(std::string& text, const Book_Invoice& invoice);

// Appends the CSV header row: invoice,time,name,address,slot,product,model,price.
void appendCsvHeader(std::string& text);

// How the CSV writes the texts of customers and the catalogue.
enum class Csv_Form {
  // A text cell whose first byte is =, +, -, @, a tab or a carriage return
  // is written with a leading apostrophe, so that a spreadsheet opening the
  // file shows it as text instead of running it as a formula.
  spreadsheet,
  // The stored bytes exactly, for scripts.
  raw,
};

// Appends the CSV rows of `invoice`: one per product line, or one with the
// product columns empty when it has none. Rows end with CR LF (RFC 4180).
void appendCsvRows(std::string& text, const Book_Invoice& invoice, Csv_Form form);

// Writes the list line of every invoice of `book` to `out`, in blocks, one
// invoice in memory at a time. False with `reason` when reading failed.
bool writeInvoiceList(Order_Book_Reader& book, std::ostream& out, std::string& reason);

// Writes the header and every invoice's rows to `out` as writeInvoiceList does.
bool writeCsv(Order_Book_Reader& book, Csv_Form form, std::ostream& out, std::string& reason);

#endif  // WEBSHOP_ORDERBOOK_ORDER_REPORT_H
