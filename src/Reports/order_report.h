// The shop owner's reports on an order book: the list of its documents
// (invoices and credit notes, in number order), one invoice as the customer
// saw it at checkout or one credit note, and the whole book as CSV.
// The list and the invoice show stored texts with control characters
// escaped, so that no stored text can drive the owner's terminal; the CSV
// keeps the stored bytes, but for an apostrophe that its spreadsheet form
// puts before a text a spreadsheet would run as a formula.
#ifndef WEBSHOP_REPORTS_ORDER_REPORT_H
#define WEBSHOP_REPORTS_ORDER_REPORT_H

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "OrderBook/order_book.h"

// Appends the list line of `invoice`, its fields separated by tabs: number,
// time (UTC, as stored), customer name, number of products, exact total
// (plain decimal, two decimals at least), till, the document's kind
// ("invoice") and an empty field (that of the invoice a credit note credits).
void appendListLine(std::string& text, const Book_Invoice& invoice);

// The kinds of document, as list and csv name them.
inline constexpr char kInvoiceKind[] = "invoice";
inline constexpr char kCreditNoteKind[] = "credit note";

// Appends the list line of credit note `note`, as an invoice's: its number
// and time, the customer of the invoice it credits, the number of lines it
// takes back, its amount deducted (negative), the invoice's till, "credit
// note" and the number of the invoice it credits.
void appendCreditNoteListLine(std::string& text, const Credit_Note& note);

// Appends credit note `note` as the credit command prints it and show
// shows it: one line that names it ("Credit note 1005, 2026-12-22 19:09:00
// CET, for invoice 1000, till Front desk, issued by ada, total to refund
// 19.99"; on a server the role after the account), then the text in the
// style of the checkout's, from "Credit Note Information" through "Credit
// Note Number: N" and its line break.
void appendCreditNoteText(std::string& text, const Credit_Note& note);

// Appends, for each of `notes` (the credit notes against one invoice), one
// line that names it under the invoice's text: "Credited by credit note
// 1005, 2026-12-22 19:09:00 CET: slots 0, 2, total 21.99".
void appendCreditedBy(std::string& text, const std::vector<Credit_Note>& notes);

// A time as the book stores it ("2026-12-22T18:09:00Z") in the local time
// zone that TZ names: "2026-12-22 19:09:00 CET". A text of another form is
// given back as it is, escaped.
std::string localTimeText(const std::string& utc);

// Appends one line that names `invoice` ("Invoice 1000, 2026-12-22
// 19:09:00 CET, till Front desk, total 19.99": number, local date and time,
// till, exact total), then the invoice as the checkout showed it, from
// "Order Summary Information" through "Invoice Number: N" and its line break.
void appendInvoiceText(std::string& text, const Book_Invoice& invoice);

// Appends, when the book holds more product lines of `invoice` than a
// reader keeps, one line that says how many were left out.
void appendLeftOut(std::string& text, const Book_Invoice& invoice);

// Appends the CSV header row:
// invoice,time,name,address,till,slot,product,model,price,total,kind,credits.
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
// product columns empty when it has none; price is the line's exact amount
// and total the invoice's, on its first row only (both plain decimal, two
// decimals at least, never an exponent), kind "invoice" and credits empty.
// Rows end with CR LF (RFC 4180).
void appendCsvRows(std::string& text, const Book_Invoice& invoice, Csv_Form form);

// Appends the CSV rows of credit note `note` as those of an invoice: its
// number and time, the invoice's customer and till, a row per line taken
// back with its price negative, the note's amount negative as the total of
// its first row, kind "credit note", and in credits the invoice it credits.
// So each column sums to the net takings.
void appendCreditNoteCsvRows(std::string& text, const Credit_Note& note, Csv_Form form);

// Writes the list line of every document of `book` to `out`, in number
// order, in blocks, one invoice in memory at a time (and the book's credit
// notes, which are few). Fails when reading failed.
Book_Status writeInvoiceList(Order_Book_Reader& book, std::ostream& out);

// The invoices whose cells set the widths of the list's columns at a terminal.
inline constexpr std::size_t kAlignedInvoices = 1000;

// Writes the list for a reader at a terminal: a heading line (number, time,
// customer, products, total, till, kind, credits), then a line per document
// with its time local (localTimeText) and its total grouped by thousands, the
// columns aligned to the widest cell among the first kAlignedInvoices
// documents (a wider one further on pushes its line's later cells along),
// so that no more than those are held at a time.
Book_Status writeInvoiceTable(Order_Book_Reader& book, std::ostream& out);

// Writes the header and every document's rows to `out` as writeInvoiceList
// does.
Book_Status writeCsv(Order_Book_Reader& book, Csv_Form form, std::ostream& out);

// The documents recorded at or after `from` and before `to`, UTC seconds
// since 1970; an end not given is open.
struct Invoice_Times {
  std::optional<std::int64_t> from;
  std::optional<std::int64_t> to;
};

// The same for the documents of `times` alone; a document whose time is not
// in the book's form is none of them.
Book_Status writeCsv(Order_Book_Reader& book, Csv_Form form, const Invoice_Times& times,
                     std::ostream& out);

// Writes document `number` to `out`: the invoice's text with the credit
// notes against it named under it, or the credit note's text. Not found
// when the book holds neither.
Book_Status writeDocument(Order_Book_Reader& book, int number, std::ostream& out);

#endif  // WEBSHOP_REPORTS_ORDER_REPORT_H
