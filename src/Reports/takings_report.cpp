#include "Reports/takings_report.h"

#include <algorithm>

#include "Text/visible_text.h"

namespace {

// A table's cell: its text, and whether it is a number (set to the right).
struct Cell {
  std::string text;
  bool number = false;
};
using Row = std::vector<Cell>;

Cell number(std::int64_t count) { return {std::to_string(count), true}; }
Cell amount(Money money) { return {money.plainText(), true}; }
Cell bookText(const std::string& text) { return {visible(text), false}; }

// The columns a text takes at a terminal: one per character (escapes and
// valid UTF-8 only, as visible() writes them).
std::size_t columnsOf(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U;
  }));
}

void appendTable(std::string& text, const std::vector<Row>& rows, Report_Layout layout) {
  std::vector<std::size_t> widths;
  for (const Row& row : rows) {
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t column = 0; column < row.size(); ++column) {
      widths[column] = std::max(widths[column], columnsOf(row[column].text));
    }
  }
  for (const Row& row : rows) {
    std::string line;
    for (std::size_t column = 0; column < row.size(); ++column) {
      const Cell& cell = row[column];
      if (layout == Report_Layout::tabs) {
        line += column > 0 ? "\t" : "";
        line += cell.text;
        continue;
      }
      const std::string padding(widths[column] - columnsOf(cell.text), ' ');
      line += column > 0 ? "  " : "";
      line += cell.number ? padding + cell.text : cell.text + padding;
    }
    if (layout == Report_Layout::aligned) {
      line.erase(line.find_last_not_of(' ') + 1);
    }
    text += line + '\n';
  }
}

}  // namespace

bool readTakingsReport(Order_Book_Reader& book, const std::optional<Local_Date>& from,
                       const std::optional<Local_Date>& to, Takings_Report& report,
                       std::string& reason) {
  report = Takings_Report();
  report.from = from;
  report.to = to;
  report.timeZone = timeZoneName();
  Takings_Request request;
  if (from) {
    request.from = localDayStart(*from);
  }
  if (to) {
    request.to = localDayStart(nextDate(*to));
  }
  request.dayOf = localDayOf;
  Book_Result<Takings> read = book.readTakings(request);
  if (!read.ok()) {
    reason = read.message();
    return false;
  }
  Takings& takings = read.value();
  for (const Day_Takings& day : takings.days) {
    report.days.push_back({localDateOf(day.start), day.invoices, day.products, day.total});
    report.invoices += day.invoices;
    report.productsSold += day.products;
    if (!report.total.add(day.total)) {
      reason = "the takings add up to more than an amount can hold";
      return false;
    }
  }
  report.products = std::move(takings.products);
  report.tills = std::move(takings.tills);
  return true;
}

std::string takingsTitle(const Takings_Report& report) {
  if (report.from && report.to && *report.from == *report.to) {
    return "Takings of " + dateText(*report.from);
  }
  if (report.from && report.to) {
    return "Takings from " + dateText(*report.from) + " to " + dateText(*report.to);
  }
  if (report.from) {
    return "Takings from " + dateText(*report.from) + " on";
  }
  if (report.to) {
    return "Takings up to " + dateText(*report.to);
  }
  return "Takings of the whole book";
}

const char kUnnamedTillNote[] = "(blank: invoices recorded without a till name)";

bool hasUnnamedTill(const std::vector<Till_Takings>& tills) {
  return std::any_of(tills.begin(), tills.end(),
                     [](const Till_Takings& till) { return till.till.empty(); });
}

void appendTakingsText(std::string& text, const Takings_Report& report, Report_Layout layout) {
  const bool aligned = layout == Report_Layout::aligned;
  if (aligned) {
    text += takingsTitle(report) + ", days in " + visible(report.timeZone) + "\n\n";
  }
  std::vector<Row> days = {{{"date"}, {"invoices", true}, {"products", true}, {"total", true}}};
  for (const Takings_Report::Day& day : report.days) {
    days.push_back(
        {{dateText(day.date)}, number(day.invoices), number(day.products), amount(day.total)});
  }
  std::vector<Row> products = {{{"product"}, {"model"}, {"sold", true}, {"amount", true}}};
  for (const Product_Takings& product : report.products) {
    products.push_back({bookText(product.product), bookText(product.model), number(product.sold),
                        amount(product.amount)});
  }
  std::vector<Row> tills = {{{"till"}, {"invoices", true}, {"total", true}}};
  for (const Till_Takings& till : report.tills) {
    tills.push_back({bookText(till.till), number(till.invoices), amount(till.total)});
  }
  appendTable(text, days, layout);
  text += '\n';
  appendTable(text, products, layout);
  text += '\n';
  appendTable(text, tills, layout);
  if (aligned && hasUnnamedTill(report.tills)) {
    text += kUnnamedTillNote;
    text += '\n';
  }
  text += '\n';
  if (aligned) {
    text += "grand total: " + std::to_string(report.invoices) + " invoices, " +
            std::to_string(report.productsSold) + " products, " + report.total.plainText() + '\n';
  } else {
    text += "grand total\t" + std::to_string(report.invoices) + '\t' +
            std::to_string(report.productsSold) + '\t' + report.total.plainText() + '\n';
  }
}
