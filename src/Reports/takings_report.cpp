#include "Reports/takings_report.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

#include "Reports/internal/text_table.h"
#include "Text/visible_text.h"

namespace {

using Cell = Text_Cell;
using Row = Text_Row;

Cell number(std::int64_t count) { return {std::to_string(count), true}; }
Cell amount(Money money, Report_Layout layout) {
  return {layout == Report_Layout::aligned ? money.groupedText() : money.plainText(), true};
}
Cell bookText(const std::string& text) { return {visible(text), false}; }

void appendTable(std::string& text, const std::vector<Row>& rows, Report_Layout layout) {
  appendTextTable(text, rows, layout == Report_Layout::aligned);
}

// `sales` less `credits`; false when that leaves the range of an amount.
bool subtract(Money sales, Money credits, Money& net) {
  net = sales;
  return credits.micros() != std::numeric_limits<std::int64_t>::min() &&
         net.add(Money::fromMicros(-credits.micros()));
}

constexpr char kBeyondAnAmount[] = "the takings add up to more than an amount can hold";

// Reads the sums of `request`, the days cut by `dayOf`.
bool readSums(Order_Book_Reader& book, Takings_Request request,
              const std::function<Day_Span(std::int64_t)>& dayOf, Takings& takings,
              std::string& reason) {
  request.dayOf = dayOf;
  Book_Result<Takings> read = book.readTakings(request);
  if (!read.ok()) {
    reason = read.message();
    return false;
  }
  takings = std::move(read.value());
  return true;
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
  // A day is read by its hours, from which its day's sums follow; a range
  // open on a side is known to be one day only once its days are read.
  bool byHours = from && to && *from == *to;
  Takings takings;
  if (!readSums(book, request, byHours ? localHourOf : localDayOf, takings, reason)) {
    return false;
  }
  if (!byHours && !takings.days.empty() &&
      localDateOf(takings.days.front().start) == localDateOf(takings.days.back().start) &&
      (!from || *from == localDateOf(takings.days.front().start)) &&
      (!to || *to == localDateOf(takings.days.front().start))) {
    byHours = true;
    if (!readSums(book, request, localHourOf, takings, reason)) {
      return false;
    }
  }
  for (const Day_Takings& slot : takings.days) {
    const Local_Date date = localDateOf(slot.start);
    if (report.days.empty() || !(report.days.back().date == date)) {
      report.days.push_back({date, 0, 0, Money(), 0, Money()});
    }
    Takings_Report::Day& day = report.days.back();
    day.invoices += slot.invoices;
    day.products += slot.products;
    day.creditNotes += slot.creditNotes;
    report.invoices += slot.invoices;
    report.productsSold += slot.products;
    report.creditNotes += slot.creditNotes;
    report.productsTakenBack += slot.takenBack;
    Money net;
    if (!day.total.add(slot.total) || !report.total.add(slot.total) ||
        !day.credits.add(slot.credits) || !report.credits.add(slot.credits) ||
        !subtract(day.total, day.credits, net)) {
      reason = kBeyondAnAmount;
      return false;
    }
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
    reason = kBeyondAnAmount;
    return false;
  }
  if (byHours) {
    report.hours = std::move(takings.days);
  }
  report.products = std::move(takings.products);
  std::stable_sort(report.products.begin(), report.products.end(),
                   [](const Product_Takings& left, const Product_Takings& right) {
                     return netOf(left.amount, left.credited) > netOf(right.amount, right.credited);
                   });
  report.tills = std::move(takings.tills);
  return true;
}

bool hasCredits(const Takings_Report& report) { return report.creditNotes > 0; }

Money netOf(Money sales, Money credits) {
  Money net;
  subtract(sales, credits, net);
  return net;
}

std::optional<std::pair<Local_Date, Local_Date>> reportedDays(const Takings_Report& report) {
  if ((!report.from || !report.to) && report.days.empty()) {
    return std::nullopt;
  }
  return std::make_pair(
      report.from.value_or(report.days.empty() ? Local_Date() : report.days.front().date),
      report.to.value_or(report.days.empty() ? Local_Date() : report.days.back().date));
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
    days.push_back({{dateText(day.date)},
                    number(day.invoices),
                    number(day.products),
                    amount(day.total, layout)});
    if (credits) {
      days.back().insert(days.back().end(), {number(day.creditNotes), amount(day.credits, layout),
                                             amount(netOf(day.total, day.credits), layout)});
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
          {number(product.takenBack), amount(netOf(product.amount, product.credited), layout)});
    } else {
      products.back().push_back(amount(product.amount, layout));
    }
  }
  std::vector<Row> tills = {{{"till"}, {"invoices", true}, {"total", true}}};
  if (credits) {
    tills = {{{"till"}, {"invoices", true}, {"credit notes", true}, {"net", true}}};
  }
  for (const Till_Takings& till : report.tills) {
    tills.push_back({bookText(till.till), number(till.invoices)});
    if (credits) {
      tills.back().insert(tills.back().end(), {number(till.creditNotes),
                                               amount(netOf(till.total, till.credited), layout)});
    } else {
      tills.back().push_back(amount(till.total, layout));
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
            std::to_string(report.productsSold) + " products, sales " + report.total.groupedText() +
            "; " + std::to_string(report.creditNotes) + " credit notes taking back " +
            std::to_string(report.productsTakenBack) + " products, credits " +
            report.credits.groupedText() + "; net " +
            netOf(report.total, report.credits).groupedText() + '\n';
  } else if (credits) {
    text += "grand total\t" + std::to_string(report.invoices) + '\t' +
            std::to_string(report.productsSold) + '\t' + report.total.plainText() + '\t' +
            std::to_string(report.creditNotes) + '\t' + report.credits.plainText() + '\t' +
            netOf(report.total, report.credits).plainText() + '\n';
  } else if (aligned) {
    text += "grand total: " + std::to_string(report.invoices) + " invoices, " +
            std::to_string(report.productsSold) + " products, " + report.total.groupedText() + '\n';
  } else {
    text += "grand total\t" + std::to_string(report.invoices) + '\t' +
            std::to_string(report.productsSold) + '\t' + report.total.plainText() + '\n';
  }
}
