// The takings report of webshop-orders: what the book's invoices of a range
// of local days add up to, per day, per product and per till, and in all,
// less the credit notes issued in those days; written as text (columns
// aligned for a terminal, or separated by tabs).
#ifndef WEBSHOP_REPORTS_TAKINGS_REPORT_H
#define WEBSHOP_REPORTS_TAKINGS_REPORT_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Money/money.h"
#include "OrderBook/order_book.h"
#include "Reports/local_days.h"

// What the report shows.
struct Takings_Report {
  // The first and the last day asked for; either open for the whole book.
  std::optional<Local_Date> from;
  std::optional<Local_Date> to;
  std::string timeZone;  // the zone of the days, as timeZoneName() names it

  // One local day with invoices or credit notes.
  struct Day {
    Local_Date date;
    std::int64_t invoices = 0;
    std::int64_t products = 0;
    Money total;  // the sales: the invoices' totals
    std::int64_t creditNotes = 0;
    Money credits{};  // the credit notes' amounts
  };
  std::vector<Day> days;  // in date order
  // When the report's days are one (the days asked for, or those with
  // invoices of a range open on a side): that day's hours with invoices,
  // each from its first instant (localHourOf), in time order.
  std::vector<Day_Takings> hours;
  std::vector<Product_Takings> products;  // by amount, highest first, then name and model
  std::vector<Till_Takings> tills;        // by name

  // The grand total, which each of the three tables adds up to.
  std::int64_t invoices = 0;
  std::int64_t productsSold = 0;
  Money total;  // the sales
  std::int64_t creditNotes = 0;
  std::int64_t productsTakenBack = 0;
  Money credits{};
};

// Whether `report` holds a credit note: only then do its tables show the
// credits and the net beside the sales.
bool hasCredits(const Takings_Report& report);

// `sales` less `credits`: the net takings, which readTakingsReport has
// checked to lie within the range of an amount for every row of the report
// and its grand total.
Money netOf(Money sales, Money credits);

// Reads the report of the days from `from` through `to` (either open) from
// `book`. False, with `reason`, when reading failed or the sums lie beyond
// the range of an amount.
bool readTakingsReport(Order_Book_Reader& book, const std::optional<Local_Date>& from,
                       const std::optional<Local_Date>& to, Takings_Report& report,
                       std::string& reason);

// One of the report's three tables (days, products, tills) as both the
// text and the page lay it out: with the credits and the net beside the
// sales where the report holds a credit note.
struct Takings_Table {
  enum class Column {
    bookText,  // a text from the book that may wrap (a product's or a till's name)
    bookCode,  // a text from the book that never breaks (a model)
    key,       // a text of the report's that never breaks (a date)
    number,    // a count or an amount, set to the right
  };
  const char* name = "";  // "days", "products", "tills"
  std::vector<const char*> header;
  std::vector<Column> columns;
  // Texts from the book as stored, to be shown escaped; amounts grouped by
  // thousands or plain, as asked.
  std::vector<std::vector<std::string>> rows;
};

// The report's tables, amounts grouped by thousands (Money::groupedText)
// when `grouped`, plain decimals otherwise.
std::vector<Takings_Table> takingsTables(const Takings_Report& report, bool grouped);

// How the text's columns are laid out.
enum class Report_Layout {
  aligned,  // for a terminal: a title, columns padded, numbers to the right
  tabs,     // for a pipe or a file: fields separated by tabs, nothing padded
};

// Appends the report as text: the days, the products and the tills, each a
// table with a header line, then the grand total, a blank line between;
// aligned, amounts are grouped by thousands (Money::groupedText), with
// tabs they are plain decimals. With credit notes, the days show the
// sales, the credit notes, their credits and the net; the products the
// lines taken back and the net; the tills the credit notes and the net;
// the grand total is the net.
// Texts from the book are written with control characters escaped.
void appendTakingsText(std::string& text, const Takings_Report& report, Report_Layout layout);

// The first and the last day the report spans: those asked for, an open
// end at the first or the last day with invoices. Nothing when an end is
// open and no day has invoices.
std::optional<std::pair<Local_Date, Local_Date>> reportedDays(const Takings_Report& report);

// The report's title: "Takings from 2026-12-21 to 2026-12-22", "Takings of
// 2026-12-21", "Takings of the whole book", "Takings from 2026-12-21 on",
// "Takings up to 2026-12-22".
std::string takingsTitle(const Takings_Report& report);

// A till the book does not know (invoices of a book older than till names)
// is shown as a blank cell: any text in its place could be a till's name.
// This note, under the table of tills that has one, says what it means.
extern const char kUnnamedTillNote[];

// Whether `tills` holds the till of no name.
bool hasUnnamedTill(const std::vector<Till_Takings>& tills);

#endif  // WEBSHOP_REPORTS_TAKINGS_REPORT_H
