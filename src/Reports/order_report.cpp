#include "Reports/order_report.h"

#include <time.h>

#include <charconv>
#include <cstddef>
#include <ctime>
#include <iterator>
#include <string_view>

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
// need defusing within.
constexpr unsigned char kQuoted = 1;
constexpr unsigned char kStartsCell = 2;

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
  }
};
constexpr Csv_Byte_Classes kCsvBytes;

// The bits of all of `field`'s bytes together.
unsigned char classesOf(std::string_view field) {
  unsigned char classes = 0;
  for (const char c : field) {
    classes |= kCsvBytes.of[static_cast<unsigned char>(c)];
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
  return !field.empty() && kFormulaStarts.find(field.front()) != std::string_view::npos;
}

// True when a formula follows, past blanks and quotes, a place inside
// `field` where a cell may begin (kCellStarts).
bool hasFormulaWithin(const std::string& field) {
  for (std::size_t at = 0; at < field.size(); ++at) {
    if ((kCsvBytes.of[static_cast<unsigned char>(field[at])] & kStartsCell) == 0) {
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

// Appends a text typed by a customer or read from the catalogue: in the
// spreadsheet form a cell a spreadsheet would run or change gets a leading
// apostrophe, which spreadsheets take for "this is text" and do not show;
// so does each cell that a spreadsheet splitting on another separator
// would begin inside the field, and such a field is quoted.
void appendCsvText(std::string& text, const std::string& field, Csv_Form form) {
  const unsigned char classes = classesOf(field);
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

// Appends `number` in decimal.
void appendNumber(std::string& text, int number) {
  char digits[16];
  const std::to_chars_result end = std::to_chars(std::begin(digits), std::end(digits), number);
  text.append(digits, end.ptr);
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

// Calls `append` for every invoice and writes what it appended in blocks.
template <typename Append>
Book_Status writeBlocks(Order_Book_Reader& book, std::ostream& out, std::string& text,
                        Append append) {
  Book_Status read = book.forEachInvoice([&](const Book_Invoice& invoice) {
    append(text, invoice);
    if (text.size() >= kBlockSize) {
      out << text;
      text.clear();
    }
  });
  out << text;
  out.flush();
  return read;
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
  text += '\n';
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
  text += "invoice,time,name,address,till,slot,product,model,price,total\r\n";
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
    text += "\r\n";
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
    text += "\r\n";
  }
}

Book_Status writeInvoiceList(Order_Book_Reader& book, std::ostream& out) {
  std::string text;
  return writeBlocks(book, out, text, appendListLine);
}

Book_Status writeCsv(Order_Book_Reader& book, Csv_Form form, std::ostream& out) {
  std::string text;
  appendCsvHeader(text);
  return writeBlocks(book, out, text, [form](std::string& rows, const Book_Invoice& invoice) {
    appendCsvRows(rows, invoice, form);
  });
}
