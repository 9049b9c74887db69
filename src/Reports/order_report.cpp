#include "Reports/order_report.h"

#include <time.h>

#include <charconv>
#include <cstddef>
#include <ctime>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "OrderBook/book_time.h"
#include "Reports/internal/text_table.h"
#include "Text/visible_text.h"

namespace {

// Output is handed to the stream in blocks of about this size.
constexpr std::size_t kBlockSize = std::size_t{64} * 1024;

// The bytes that begin a cell a spreadsheet would take for a formula (=, +,
// -, @) or strip the first byte of (a tab or a carriage return).
constexpr std::string_view kFormulaStarts = "=+-@\t\r";

// Where a spreadsheet may begin a cell inside a field: at a separator it
// may be told to split on (a semicolon, a tab, a comma), whose parser does
// not take this file's quotes for quotes, and after a line's end.
constexpr std::string_view kCellStarts = ";\t,\r\n";

// What a byte of a field asks of the CSV, as bits: a field holding a comma,
// a quote or a line break is quoted; one holding a byte of kCellStarts may
// need defusing within; one starting with a byte of kFormulaStarts needs
// defusing at its start.
constexpr unsigned char kQuoted = 1;
constexpr unsigned char kStartsCell = 2;
constexpr unsigned char kStartsFormula = 4;

// The bits of every byte, so that a field's bytes are looked at once each.
struct Csv_Byte_Classes {
  unsigned char of[256] = {};
  constexpr Csv_Byte_Classes() {
    for (const char c : std::string_view(",\"\r\n")) {
      of[static_cast<unsigned char>(c)] |= kQuoted;
    }
    for (const char c : kCellStarts) {
      of[static_cast<unsigned char>(c)] |= kStartsCell;
    }
    for (const char c : kFormulaStarts) {
      of[static_cast<unsigned char>(c)] |= kStartsFormula;
    }
  }
};
constexpr Csv_Byte_Classes kCsvBytes;

// The bits of byte `c`.
unsigned char classesOf(char c) { return kCsvBytes.of[static_cast<unsigned char>(c)]; }

// The bits of all of `field`'s bytes together.
unsigned char classesOf(std::string_view field) {
  unsigned char classes = 0;
  for (const char c : field) {
    classes |= classesOf(c);
  }
  return classes;
}

// Appends `field` in double quotes, each quote doubled, after `lead` (a
// leading apostrophe, or nothing).
void appendQuoted(std::string& text, std::string_view lead, std::string_view field) {
  text += '"';
  text += lead;
  for (std::size_t at = 0;;) {
    const std::size_t quote = field.find('"', at);
    text.append(field.substr(at, quote - at));
    if (quote == std::string_view::npos) {
      break;
    }
    text += "\"\"";
    at = quote + 1;
  }
  text += '"';
}

// Appends `field` as an RFC 4180 field: as it is, or in double quotes with
// each quote doubled when it holds a comma, a quote or a line break.
void appendCsvField(std::string& text, const std::string& field, bool quoted = false) {
  if (!quoted && (classesOf(field) & kQuoted) == 0) {
    text += field;
    return;
  }
  appendQuoted(text, "", field);
}

// True when a spreadsheet would take a cell starting with `field` for a
// formula or change its first byte.
bool looksLikeFormula(const std::string& field) {
  return !field.empty() && (classesOf(field.front()) & kStartsFormula) != 0;
}

// True when a formula follows, past blanks and quotes, a place inside
// `field` where a cell may begin (kCellStarts).
bool hasFormulaWithin(const std::string& field) {
  for (std::size_t at = 0; at < field.size(); ++at) {
    if ((classesOf(field[at]) & kStartsCell) == 0) {
      continue;
    }
    const std::size_t next = field.find_first_not_of(" \"", at + 1);
    if (next != std::string::npos && kFormulaStarts.find(field[next]) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// `field` with an apostrophe after each place a cell may begin inside it
// (kCellStarts) that a formula follows, past blanks and quotes.
std::string defusedWithin(const std::string& field) {
  std::string defused;
  for (std::size_t at = 0; at < field.size(); ++at) {
    defused += field[at];
    if (kCellStarts.find(field[at]) == std::string_view::npos) {
      continue;
    }
    const std::size_t next = field.find_first_not_of(" \"", at + 1);
    if (next != std::string::npos && kFormulaStarts.find(field[next]) != std::string_view::npos) {
      defused += '\'';
    }
  }
  return defused;
}

// appendCsvText for a field that holds a byte to quote or a place where a
// cell may begin, of the bits `classes`.
void appendMarkedText(std::string& text, const std::string& field, Csv_Form form,
                      unsigned char classes) {
  if (form == Csv_Form::raw || (classes & kStartsCell) == 0 || !hasFormulaWithin(field)) {
    // Nothing within to defuse: at most a leading apostrophe.
    const std::string_view lead =
        form == Csv_Form::spreadsheet && looksLikeFormula(field) ? "'" : "";
    if ((classes & kQuoted) == 0) {
      text += lead;
      text += field;
    } else {
      appendQuoted(text, lead, field);
    }
    return;
  }
  const std::string defused = defusedWithin(field);
  const std::string cell = looksLikeFormula(field) ? '\'' + defused : defused;
  appendCsvField(text, cell, defused.size() != field.size());
}

// Appends a text typed by a customer or read from the catalogue: in the
// spreadsheet form a cell a spreadsheet would run or change gets a leading
// apostrophe, which spreadsheets take for "this is text" and do not show;
// so does each cell that a spreadsheet splitting on another separator
// would begin inside the field, and such a field is quoted.
void appendCsvText(std::string& text, const std::string& field, Csv_Form form) {
  const unsigned char classes = classesOf(field);
  if ((classes & (kQuoted | kStartsCell)) != 0) {
    appendMarkedText(text, field, form, classes);
    return;
  }
  // The usual field: nothing to quote, nothing within to defuse.
  if (form == Csv_Form::spreadsheet && looksLikeFormula(field)) {
    text += '\'';
  }
  text += field;
}

// Appends `number` in decimal.
void appendNumber(std::string& text, int number) {
  char digits[16];
  const std::to_chars_result end = std::to_chars(std::begin(digits), std::end(digits), number);
  // By count: an append of two pointers goes the long way of a replace.
  text.append(digits, static_cast<std::size_t>(end.ptr - digits));
}

// The columns every row of an invoice starts with.
void appendCsvInvoiceColumns(std::string& text, const Book_Invoice& invoice, Csv_Form form) {
  appendNumber(text, invoice.invoice);
  text += ',';
  appendCsvField(text, invoice.time);
  text += ',';
  appendCsvText(text, invoice.order.customerName, form);
  text += ',';
  appendCsvText(text, invoice.order.address, form);
  text += ',';
  appendCsvText(text, invoice.order.till, form);
  text += ',';
}

// Ends a row with the document's kind and the invoice it credits.
void appendCsvKind(std::string& text, std::string_view kind, std::string_view credited) {
  text += ',';
  text += kind;
  text += ',';
  text += credited;
  text += "\r\n";
}

// Ends a row of an invoice: what appendCsvKind writes for one, made once.
void appendCsvInvoiceKind(std::string& text) {
  static const std::string end = [] {
    std::string kind;
    appendCsvKind(kind, kInvoiceKind, "");
    return kind;
  }();
  text += end;
}

// Calls `appendInvoice` for every invoice and `appendNote` for every credit
// note, in number order, and writes what they appended in blocks.
template <typename Append_Invoice, typename Append_Note>
Book_Status writeBlocks(Order_Book_Reader& book, std::ostream& out, std::string& text,
                        Append_Invoice appendInvoice, Append_Note appendNote) {
  std::vector<Credit_Note> notes;
  if (Book_Status read =
          book.forEachCreditNote([&notes](const Credit_Note& note) { notes.push_back(note); });
      !read.ok()) {
    return read;
  }
  auto next = notes.begin();
  const auto flush = [&] {
    if (text.size() >= kBlockSize) {
      out << text;
      text.clear();
    }
  };
  Book_Status read = book.forEachInvoice([&](const Book_Invoice& invoice) {
    for (; next != notes.end() && next->number < invoice.invoice; ++next) {
      appendNote(text, *next);
    }
    appendInvoice(text, invoice);
    flush();
  });
  if (read.ok()) {
    for (; next != notes.end(); ++next) {
      appendNote(text, *next);
    }
  }
  out << text;
  out.flush();
  return read;
}

// Appends the list of slots of `note`'s lines: "0, 2".
void appendSlots(std::string& text, const Credit_Note& note) {
  for (std::size_t counter = 0; counter < note.lines.size(); ++counter) {
    text += counter > 0 ? ", " : "";
    text += std::to_string(note.lines[counter].slot);
  }
}

}  // namespace

void appendListLine(std::string& text, const Book_Invoice& invoice) {
  text += std::to_string(invoice.invoice);
  text += '\t';
  appendVisible(text, invoice.time);
  text += '\t';
  appendVisible(text, invoice.order.customerName);
  text += '\t';
  text += std::to_string(invoice.order.lines.size() + invoice.linesLeftOut);
  text += '\t';
  text += invoice.order.total.plainText();
  text += '\t';
  appendVisible(text, invoice.order.till);
  text += '\t';
  text += kInvoiceKind;
  text += "\t\n";
}

void appendCreditNoteListLine(std::string& text, const Credit_Note& note) {
  text += std::to_string(note.number);
  text += '\t';
  appendVisible(text, note.time);
  text += '\t';
  appendVisible(text, note.customerName);
  text += '\t';
  text += std::to_string(note.lines.size());
  text += '\t';
  text += Money::fromMicros(0 - note.amount.micros()).plainText();
  text += '\t';
  appendVisible(text, note.till);
  text += '\t';
  text += kCreditNoteKind;
  text += '\t';
  text += std::to_string(note.invoice);
  text += '\n';
}

void appendCreditNoteText(std::string& text, const Credit_Note& note) {
  text += "Credit note ";
  text += std::to_string(note.number);
  text += ", ";
  text += localTimeText(note.time);
  text += ", for invoice ";
  text += std::to_string(note.invoice);
  text += ", till ";
  if (note.till.empty()) {
    text += "not recorded";
  } else {
    appendVisible(text, note.till);
  }
  text += ", issued by ";
  appendVisible(text, note.issuedBy);
  if (!note.role.empty()) {
    text += " (role ";
    appendVisible(text, note.role);
    text += ')';
  }
  text += ", total to refund ";
  text += note.amount.plainText();
  text += "\nCredit Note Information\nHere is the summary of the lines taken back\n\n";
  for (const Receipt_Line& line : note.lines) {
    appendSummaryLine(text, line.slot, line.product, line.model, line.priceText, appendVisible);
  }
  text += "\nNumber of Products: ";
  text += std::to_string(note.lines.size());
  text += "\nTotal to Refund: ";
  note.amount.appendConsoleText(text);
  text += "\nReason > ";
  appendVisible(text, note.reason);
  text += "\nCredited Invoice: ";
  text += std::to_string(note.invoice);
  text += "\n\nCredit Note Number: ";
  text += std::to_string(note.number);
  text += '\n';
}

void appendCreditedBy(std::string& text, const std::vector<Credit_Note>& notes) {
  for (const Credit_Note& note : notes) {
    text += "Credited by credit note ";
    text += std::to_string(note.number);
    text += ", ";
    text += localTimeText(note.time);
    text += note.lines.empty() ? ": no lines" : note.lines.size() == 1 ? ": slot " : ": slots ";
    appendSlots(text, note);
    text += ", total ";
    text += note.amount.plainText();
    text += '\n';
  }
}

std::string localTimeText(const std::string& utc) {
  std::tm parts{};
  const char* end = strptime(utc.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts);
  if (end == nullptr || *end != '\0') {
    return visible(utc);
  }
  const std::time_t when = timegm(&parts);
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) {
    return visible(utc);
  }
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z", &local);
  return std::string(text, length);
}

void appendInvoiceText(std::string& text, const Book_Invoice& invoice) {
  text += "Invoice ";
  text += std::to_string(invoice.invoice);
  text += ", ";
  text += localTimeText(invoice.time);
  text += ", till ";
  if (invoice.order.till.empty()) {
    text += "not recorded";
  } else {
    appendVisible(text, invoice.order.till);
  }
  text += ", total ";
  text += invoice.order.total.plainText();
  text += '\n';
  appendCheckoutText(text, invoice.order, invoice.invoice, appendVisible);
  appendLeftOut(text, invoice);
}

void appendCsvHeader(std::string& text) {
  text += "invoice,time,name,address,till,slot,product,model,price,total,kind,credits\r\n";
}

void appendLeftOut(std::string& text, const Book_Invoice& invoice) {
  if (invoice.linesLeftOut > 0) {
    text += "(and " + std::to_string(invoice.linesLeftOut) +
            " more product lines in the book, beyond the 100 of an order: not shown)\n";
  }
}

void appendCsvRows(std::string& text, const Book_Invoice& invoice, Csv_Form form) {
  // The invoice's total on its first row only, so that the column sums to
  // the book's takings as the price column does.
  if (invoice.order.lines.empty()) {
    // Product columns left empty, so that the invoice is in the sheet too.
    appendCsvInvoiceColumns(text, invoice, form);
    text += ",,,,";
    invoice.order.total.appendPlainText(text);
    appendCsvInvoiceKind(text);
    return;
  }
  // The invoice's columns are written once, and copied to its other rows.
  const std::size_t columns = text.size();
  appendCsvInvoiceColumns(text, invoice, form);
  const std::size_t columnsLength = text.size() - columns;
  bool first = true;
  for (const Book_Line& line : invoice.order.lines) {
    if (!first) {
      // Room first, so that the bytes copied stay where they are.
      text.reserve(text.size() + columnsLength);
      text.append(text.data() + columns, columnsLength);
    }
    appendNumber(text, line.slot);
    text += ',';
    appendCsvText(text, line.product, form);
    text += ',';
    appendCsvText(text, line.model, form);
    text += ',';
    line.price.appendPlainText(text);
    text += ',';
    if (first) {
      invoice.order.total.appendPlainText(text);
      first = false;
    }
    appendCsvInvoiceKind(text);
  }
}

void appendCreditNoteCsvRows(std::string& text, const Credit_Note& note, Csv_Form form) {
  const auto appendColumns = [&] {
    text += std::to_string(note.number);
    text += ',';
    appendCsvField(text, note.time);
    text += ',';
    appendCsvText(text, note.customerName, form);
    text += ',';
    appendCsvText(text, note.address, form);
    text += ',';
    appendCsvText(text, note.till, form);
    text += ',';
  };
  const std::string credited = std::to_string(note.invoice);
  const std::string total = Money::fromMicros(0 - note.amount.micros()).plainText();
  if (note.lines.empty()) {
    appendColumns();
    text += ",,,,";
    text += total;
    appendCsvKind(text, kCreditNoteKind, credited);
    return;
  }
  bool first = true;
  for (const Receipt_Line& line : note.lines) {
    appendColumns();
    text += std::to_string(line.slot);
    text += ',';
    appendCsvText(text, line.product, form);
    text += ',';
    appendCsvText(text, line.model, form);
    text += ',';
    text += Money::fromMicros(0 - line.price.micros()).plainText();
    text += ',';
    if (first) {
      text += total;
      first = false;
    }
    appendCsvKind(text, kCreditNoteKind, credited);
  }
}

Book_Status writeInvoiceList(Order_Book_Reader& book, std::ostream& out) {
  std::string text;
  return writeBlocks(book, out, text, appendListLine, appendCreditNoteListLine);
}

Book_Status writeInvoiceTable(Order_Book_Reader& book, std::ostream& out) {
  std::vector<Text_Row> first = {{{"number", true},
                                  {"time"},
                                  {"customer"},
                                  {"products", true},
                                  {"total", true},
                                  {"till"},
                                  {"kind"},
                                  {"credits", true}}};
  std::vector<std::size_t> widths;
  const auto appendFirst = [&](std::string& text) {
    widenColumns(first, widths);
    for (const Text_Row& row : first) {
      appendTextRow(text, row, widths, true);
    }
    first.clear();
  };
  const auto appendRow = [&](std::string& lines, Text_Row row) {
    if (widths.empty()) {
      first.push_back(std::move(row));
      if (first.size() > kAlignedInvoices) {
        appendFirst(lines);
      }
      return;
    }
    appendTextRow(lines, row, widths, true);
  };
  std::string text;
  Book_Status read = writeBlocks(
      book, out, text,
      [&](std::string& lines, const Book_Invoice& invoice) {
        appendRow(lines, {{std::to_string(invoice.invoice), true},
                          {localTimeText(invoice.time)},
                          {visible(invoice.order.customerName)},
                          {std::to_string(invoice.order.lines.size() + invoice.linesLeftOut), true},
                          {invoice.order.total.groupedText(), true},
                          {visible(invoice.order.till)},
                          {kInvoiceKind},
                          {"", true}});
      },
      [&](std::string& lines, const Credit_Note& note) {
        appendRow(lines, {{std::to_string(note.number), true},
                          {localTimeText(note.time)},
                          {visible(note.customerName)},
                          {std::to_string(note.lines.size()), true},
                          {Money::fromMicros(0 - note.amount.micros()).groupedText(), true},
                          {visible(note.till)},
                          {kCreditNoteKind},
                          {std::to_string(note.invoice), true}});
      });
  if (widths.empty()) {
    text.clear();
    appendFirst(text);
    out << text << std::flush;
  }
  return read;
}

Book_Status writeCsv(Order_Book_Reader& book, Csv_Form form, std::ostream& out) {
  return writeCsv(book, form, Invoice_Times(), out);
}

Book_Status writeCsv(Order_Book_Reader& book, Csv_Form form, const Invoice_Times& times,
                     std::ostream& out) {
  std::string text;
  appendCsvHeader(text);
  const bool all = !times.from && !times.to;
  // A document whose time is not in the book's form is in no range.
  const auto inRange = [&](const std::string& text) {
    if (all) {
      return true;
    }
    const std::optional<std::int64_t> time = readBookTime(text);
    return time && !(times.from && *time < *times.from) && !(times.to && *time >= *times.to);
  };
  return writeBlocks(
      book, out, text,
      [&](std::string& rows, const Book_Invoice& invoice) {
        if (inRange(invoice.time)) {
          appendCsvRows(rows, invoice, form);
        }
      },
      [&](std::string& rows, const Credit_Note& note) {
        if (inRange(note.time)) {
          appendCreditNoteCsvRows(rows, note, form);
        }
      });
}

Book_Status writeDocument(Order_Book_Reader& book, int number, std::ostream& out) {
  std::string text;
  const Book_Result<Book_Invoice> found = book.find(number);
  if (found.ok()) {
    const Book_Result<std::vector<Credit_Note>> notes = book.creditNotesOf(number);
    if (!notes.ok()) {
      return notes.status();
    }
    appendInvoiceText(text, found.value());
    appendCreditedBy(text, notes.value());
  } else if (found.code() == Book_Status::Code::notFound) {
    const Book_Result<Credit_Note> note = book.findCreditNote(number);
    if (note.code() == Book_Status::Code::notFound) {
      return found.status();
    }
    if (!note.ok()) {
      return note.status();
    }
    appendCreditNoteText(text, note.value());
  } else {
    return found.status();
  }
  out << text << std::flush;
  return {};
}
