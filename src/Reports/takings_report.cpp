#include "Reports/takings_report.h"

#include <algorithm>
#include <limits>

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

// `sales` less `credits`; false when that leaves the range of an amount.
bool subtract(Money sales, Money credits, Money& net) {
  net = sales;
  return credits.micros() != std::numeric_limits<std::int64_t>::min() &&
         net.add(Money::fromMicros(-credits.micros()));
}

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
  const std::string beyond = "the takings add up to more than an amount can hold";
  for (const Day_Takings& day : takings.days) {
    Takings_Report::Day shown;
    shown.date = localDateOf(day.start);
    shown.invoices = day.invoices;
    shown.products = day.products;
    shown.total = day.total;
    shown.creditNotes = day.creditNotes;
    shown.credits = day.credits;
    report.invoices += day.invoices;
    report.productsSold += day.products;
    report.creditNotes += day.creditNotes;
    report.productsTakenBack += day.takenBack;
    Money net;
    if (!subtract(day.total, day.credits, net) || !report.total.add(day.total) ||
        !report.credits.add(day.credits)) {
      reason = beyond;
      return false;
    }
    report.days.push_back(shown);
  }
  Money net;
  bool within = subtract(report.total, report.credits, net);
  for (const Product_Takings& product : takings.products) {
    within = within && subtract(product.amount, product.credited, net);
  }
  for (const Till_Takings& till : takings.tills) {
    within = within && subtract(till.total, till.credited, net);
  }
  if (!within) {
    reason = beyond;
    return false;
  }
  report.products = std::move(takings.products);
  report.tills = std::move(takings.tills);
  return true;
}

bool hasCredits(const Takings_Report& report) { return report.creditNotes > 0; }

Money netOf(Money sales, Money credits) {
  Money net;
  subtract(sales, credits, net);
  return net;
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
  const bool credits = hasCredits(report);
  std::vector<Row> days = {{{"date"}, {"invoices", true}, {"products", true}, {"total", true}}};
  if (credits) {
    days = {{{"date"},
             {"invoices", true},
             {"products", true},
             {"sales", true},
             {"credit notes", true},
             {"credits", true},
             {"net", true}}};
  }
  for (const Takings_Report::Day& day : report.days) {
    days.push_back(
        {{dateText(day.date)}, number(day.invoices), number(day.products), amount(day.total)});
    if (credits) {
      days.back().insert(days.back().end(), {number(day.creditNotes), amount(day.credits),
                                             amount(netOf(day.total, day.credits))});
    }
  }
  std::vector<Row> products = {{{"product"}, {"model"}, {"sold", true}, {"amount", true}}};
  if (credits) {
    products = {{{"product"}, {"model"}, {"sold", true}, {"taken back", true}, {"net", true}}};
  }
  for (const Product_Takings& product : report.products) {
    products.push_back({bookText(product.product), bookText(product.model), number(product.sold)});
    if (credits) {
      products.back().insert(
          products.back().end(),
          {number(product.takenBack), amount(netOf(product.amount, product.credited))});
    } else {
      products.back().push_back(amount(product.amount));
    }
  }
  std::vector<Row> tills = {{{"till"}, {"invoices", true}, {"total", true}}};
  if (credits) {
    tills = {{{"till"}, {"invoices", true}, {"credit notes", true}, {"net", true}}};
  }
  for (const Till_Takings& till : report.tills) {
    tills.push_back({bookText(till.till), number(till.invoices)});
    if (credits) {
      tills.back().insert(tills.back().end(),
                          {number(till.creditNotes), amount(netOf(till.total, till.credited))});
    } else {
      tills.back().push_back(amount(till.total));
    }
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
  if (credits && aligned) {
    text += "grand total: " + std::to_string(report.invoices) + " invoices, " +
            std::to_string(report.productsSold) + " products, sales " + report.total.plainText() +
            "; " + std::to_string(report.creditNotes) + " credit notes taking back " +
            std::to_string(report.productsTakenBack) + " products, credits " +
            report.credits.plainText() + "; net " +
            netOf(report.total, report.credits).plainText() + '\n';
  } else if (credits) {
    text += "grand total\t" + std::to_string(report.invoices) + '\t' +
            std::to_string(report.productsSold) + '\t' + report.total.plainText() + '\t' +
            std::to_string(report.creditNotes) + '\t' + report.credits.plainText() + '\t' +
            netOf(report.total, report.credits).plainText() + '\n';
  } else if (aligned) {
    text += "grand total: " + std::to_string(report.invoices) + " invoices, " +
            std::to_string(report.productsSold) + " products, " + report.total.plainText() + '\n';
  } else {
    text += "grand total\t" + std::to_string(report.invoices) + '\t' +
            std::to_string(report.productsSold) + '\t' + report.total.plainText() + '\n';
  }
}
