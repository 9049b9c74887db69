#include "OrderBook/order_report.h"

#include <cstddef>

#include "Text/visible_text.h"

namespace {

// Output is handed to the stream in blocks of about this size.
constexpr std::size_t kBlockSize = std::size_t{64} * 1024;

// Appends `field` as an RFC 4180 field: as it is, or in double quotes with
// each quote doubled when it holds a comma, a quote or a line break.
void appendCsvField(std::string& text, const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) {
    text += field;
    return;
  }
  text += '"';
  for (const char c : field) {
    if (c == '"') {
      text += '"';
    }
    text += c;
  }
  text += '"';
}

// The columns every row of an invoice starts with.
void appendCsvInvoiceColumns(std::string& text, const Book_Invoice& invoice) {
  text += std::to_string(invoice.invoice);
  text += ',';
  appendCsvField(text, invoice.time);
  text += ',';
  appendCsvField(text, invoice.order.customerName);
  text += ',';
  appendCsvField(text, invoice.order.address);
  text += ',';
}

// Calls `append` for every invoice and writes what it appended in blocks.
template <typename Append>
bool writeBlocks(Order_Book_Reader& book, std::ostream& out, std::string& text, Append append,
                 std::string& reason) {
  const bool read = book.forEachInvoice(
      [&](const Book_Invoice& invoice) {
        append(text, invoice);
        if (text.size() >= kBlockSize) {
          out << text;
          text.clear();
        }
      },
      reason);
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
  text += std::to_string(invoice.order.lines.size());
  text += '\t';
  appendVisible(text, invoice.order.totalText);
  text += '\n';
}

void appendInvoiceText(std::string& text, const Book_Invoice& invoice) {
  appendCheckoutText(text, invoice.order, invoice.invoice, appendVisible);
}

void appendCsvHeader(std::string& text) {
  text += "invoice,time,name,address,slot,product,model,price\r\n";
}

void appendCsvRows(std::string& text, const Book_Invoice& invoice) {
  if (invoice.order.lines.empty()) {
    // Product columns left empty, so that the invoice is in the sheet too.
    appendCsvInvoiceColumns(text, invoice);
    text += ",,,\r\n";
    return;
  }
  for (const Book_Line& line : invoice.order.lines) {
    appendCsvInvoiceColumns(text, invoice);
    text += std::to_string(line.slot);
    text += ',';
    appendCsvField(text, line.product);
    text += ',';
    appendCsvField(text, line.model);
    text += ',';
    appendCsvField(text, line.priceText);
    text += "\r\n";
  }
}

bool writeInvoiceList(Order_Book_Reader& book, std::ostream& out, std::string& reason) {
  std::string text;
  return writeBlocks(book, out, text, appendListLine, reason);
}

bool writeCsv(Order_Book_Reader& book, std::ostream& out, std::string& reason) {
  std::string text;
  appendCsvHeader(text);
  return writeBlocks(book, out, text, appendCsvRows, reason);
}
