// The owner's report texts of one invoice, without any book: its CSV rows
// in both forms, its list line and its checkout text.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <string>

#include "Reports/order_report.h"
#include "amount.h"

namespace {

Book_Invoice invoiceOf(const std::string& name) {
  Book_Invoice invoice;
  invoice.invoice = 1000;
  invoice.time = "2026-12-22T18:09:00Z";
  invoice.order.customerName = name;
  invoice.order.address = "Row 1";
  invoice.order.totalText = "0";
  invoice.order.till = "Front";
  return invoice;
}

Book_Line lineOf(int slot, const std::string& product, const std::string& model,
                 const std::string& priceText) {
  Book_Line line;
  line.slot = slot;
  line.product = product;
  line.model = model;
  line.priceText = priceText;
  line.price = amount(priceText);
  return line;
}

// A customer's or the catalogue's text, and its CSV cell in each form: quoted
// as RFC 4180 asks, and in the spreadsheet form with an apostrophe before
// what a spreadsheet would run as a formula or change.
TEST(OrderReportTest, CsvCellsAreQuotedAndFormulasDefused) {
  const struct {
    const char* text;
    const char* spreadsheet;
    const char* raw;
  } kCases[] = {
      {"Ada", "Ada", "Ada"},
      {"", "", ""},
      {"Lovelace, Ada", "\"Lovelace, Ada\"", "\"Lovelace, Ada\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\"", "\"two\nlines\""},
      {"a=b", "a=b", "a=b"},
      // A separator of another kind with no formula after it: as it is.
      {"Ada;Bob", "Ada;Bob", "Ada;Bob"},
      {"Ada\tBob", "Ada\tBob", "Ada\tBob"},
      {"-Ada;Bob", "'-Ada;Bob", "-Ada;Bob"},
      {"=1+1", "'=1+1", "=1+1"},
      {"+49 30 1234", "'+49 30 1234", "+49 30 1234"},
      {"-5", "'-5", "-5"},
      {"@SUM(A1)", "'@SUM(A1)", "@SUM(A1)"},
      {"\tTab", "'\tTab", "\tTab"},
      {"\rCR", "\"'\rCR\"", "\"\rCR\""},
      {"=HYPERLINK(\"x\",\"y\")", "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\"",
       "\"=HYPERLINK(\"\"x\"\",\"\"y\"\")\""},
      // A formula where a spreadsheet splitting on ; or a tab, or on commas
      // without quotes, or after a line's end, would begin a cell.
      {"Ada;=1+1", "\"Ada;'=1+1\"", "Ada;=1+1"},
      {"Bob\t=2+2", "\"Bob\t'=2+2\"", "Bob\t=2+2"},
      {"Lovelace, =1", "\"Lovelace,' =1\"", "\"Lovelace, =1\""},
      {"a;\"@x\"", "\"a;'\"\"@x\"\"\"", "\"a;\"\"@x\"\"\""},
      {"two\n-1", "\"two\n'-1\"", "\"two\n-1\""},
      {"=1;+2", "\"'=1;'+2\"", "=1;+2"},
      {"a;b=1, c-2", "\"a;b=1, c-2\"", "\"a;b=1, c-2\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    for (const Csv_Form form : {Csv_Form::spreadsheet, Csv_Form::raw}) {
      const std::string cell = form == Csv_Form::spreadsheet ? c.spreadsheet : c.raw;
      // In the name and till columns of an invoice without lines, and in
      // the product and model columns of a line.
      std::string rows;
      Book_Invoice empty = invoiceOf(c.text);
      empty.order.till = c.text;
      appendCsvRows(rows, empty, form);
      EXPECT_EQ(rows,
                "1000,2026-12-22T18:09:00Z," + cell + ",Row 1," + cell + ",,,,,0.00,invoice,\r\n");
      Book_Invoice invoice = invoiceOf("Ada");
      invoice.order.lines = {lineOf(3, c.text, c.text, "19.99")};
      invoice.order.total = amount("19.99");
      rows.clear();
      appendCsvRows(rows, invoice, form);
      EXPECT_EQ(rows, "1000,2026-12-22T18:09:00Z,Ada,Row 1,Front,3," + cell + "," + cell +
                          ",19.99,19.99,invoice,\r\n");
    }
  }
}

TEST(OrderReportTest, CsvHasAHeaderAndARowPerLine) {
  std::string text;
  appendCsvHeader(text);
  Book_Invoice invoice = invoiceOf("Ada");
  // Exact amounts, in plain decimals with two places at least; the total
  // on the invoice's first row only.
  invoice.order.lines = {lineOf(0, "Desk_Lamp", "LX-200", "19.99"),
                         lineOf(4, "Office_Chair", "OC-5", "149"),
                         lineOf(5, "Tower", "HQ-1", "1234567.89"),
                         lineOf(6, "Grain", "G-1", "0.000123"), lineOf(7, "Refund", "R-7", "-5")};
  invoice.order.total = amount("1234731.880123");
  appendCsvRows(text, invoice, Csv_Form::spreadsheet);
  EXPECT_EQ(text,
            "invoice,time,name,address,till,slot,product,model,price,total,kind,credits\r\n"
            "1000,2026-12-22T18:09:00Z,Ada,Row 1,Front,0,Desk_Lamp,LX-200,19.99,1234731.880123,"
            "invoice,\r\n"
            "1000,2026-12-22T18:09:00Z,Ada,Row 1,Front,4,Office_Chair,OC-5,149.00,,invoice,\r\n"
            "1000,2026-12-22T18:09:00Z,Ada,Row 1,Front,5,Tower,HQ-1,1234567.89,,invoice,\r\n"
            "1000,2026-12-22T18:09:00Z,Ada,Row 1,Front,6,Grain,G-1,0.000123,,invoice,\r\n"
            "1000,2026-12-22T18:09:00Z,Ada,Row 1,Front,7,Refund,R-7,-5.00,,invoice,\r\n");
}

// The list and the invoice show stored texts escaped, so that none can
// drive the owner's terminal.
TEST(OrderReportTest, ListLineAndInvoiceTextShowStoredTextsEscaped) {
  Book_Invoice invoice = invoiceOf("\x1b[2JAda");
  invoice.invoice = 1001;
  invoice.order.address =
      "St\xc2\x9b"
      "1m";
  invoice.order.lines = {lineOf(0, "Lamp\x01", "L1", "19.99"), lineOf(2, "Chair", "C\x7f", "149")};
  invoice.order.totalText = "168.99";
  invoice.order.total = amount("168.99");
  invoice.order.till = "Till\x1b]0;x\a";
  std::string list;
  appendListLine(list, invoice);
  EXPECT_EQ(list, "1001\t2026-12-22T18:09:00Z\t\\e[2JAda\t2\t168.99\tTill\\e]0;x\\a\tinvoice\t\n");
  // The head line's time in the zone TZ names.
  ASSERT_EQ(setenv("TZ", "America/New_York", 1), 0);
  tzset();
  std::string text;
  appendInvoiceText(text, invoice);
  ASSERT_EQ(setenv("TZ", "UTC", 1), 0);
  tzset();
  EXPECT_EQ(text,
            "Invoice 1001, 2026-12-22 13:09:00 EST, till Till\\e]0;x\\a, total 168.99\n"
            "Order Summary Information\n"
            "Here is the summary of your order\n"
            "\n"
            "[Number: 0][Name: Lamp\\x01][Model: L1][Price: $19.99]\n"
            "[Number: 2][Name: Chair][Model: C\\x7f][Price: $149]\n"
            "\n"
            "Number of Products: 2\n"
            "Total to Pay: 168.99\n"
            "Delivery Information\n"
            "Reciever Name > \\e[2JAda\n"
            "Delivery Address > St\\xc2\\x9b"
            "1m\n"
            "\n"
            "Invoice Number: 1001\n");
}

}  // namespace
