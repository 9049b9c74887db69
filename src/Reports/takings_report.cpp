/*
 * Turns what the order book sums up for a range of local days into a checked report, then into
 * tables and text. readTakingsReport reads the sums by day or by hour, folds them into days and a
 * grand total, and refuses the report when a sum or a net leaves the range of an amount. netOf
 * relies on that check, since it drops the verdict of the subtraction. takingsTables then lays out
 * the rows, with more columns once a credit note is present, and appendTakingsText writes those
 * tables and adds the grand total.
 */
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

Cell bookText(const std::string& text) { return {visible(text), false}; }

void appendTable(std::string& text, const std::vector<Row>& rows, Report_Layout layout) {
  appendTextTable(text, rows, layout == Report_Layout::aligned);
}

// `sales` less `credits`; false when that leaves the range of an amount.
bool subtract(Money sales, Money credits, Money& net) {
  // The smallest 64-bit value has no positive counterpart, so it is refused before the negation,
  // which would overflow. The subtraction is otherwise an addition of the negated credits, whose
  // own range check gives the answer.
  net = sales;
  return credits.micros() != std::numeric_limits<std::int64_t>::min() &&
         net.add(Money::fromMicros(-credits.micros()));
}

constexpr char kBeyondAnAmount[] = "the takings add up to more than an amount can hold";

// Reads the sums of `request`, the days cut by `dayOf`.
bool readSums(Order_Book_Reader& book, Takings_Request request,
              const std::function<Day_Span(std::int64_t)>& dayOf, Takings& takings,
              std::string& reason) {
  // The request is a copy, so the caller's stays as it was and can serve a second reading with
  // another cut.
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

// Fills the report in steps, so after a false return it may hold only part of the sums and must
// not be shown.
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
    // The end is the instant at which the day after the last one starts, taken from the calendar
    // and not by adding 24 hours, since a local day can be 23 or 25 hours long when the clocks
    // change.
    request.to = localDayStart(nextDate(*to));
  }
  // A day is read by its hours, from which its day's sums follow; a range
  // open on a side is known to be one day only once its days are read.
  bool byHours = from && to && *from == *to;
  Takings takings;
  if (!readSums(book, request, byHours ? localHourOf : localDayOf, takings, reason)) {
    return false;
  }
  // An asked end must itself be the one day found. Asked from 21 December on, with takings on the
  // 22nd alone, the report spans two days and stays cut by days.
  if (!byHours && !takings.days.empty() &&
      localDateOf(takings.days.front().start) == localDateOf(takings.days.back().start) &&
      (!from || *from == localDateOf(takings.days.front().start)) &&
      (!to || *to == localDateOf(takings.days.front().start))) {
    byHours = true;
    // This reading replaces the whole of takings, products and tills included, so that all the
    // tables come from the same reading.
    if (!readSums(book, request, localHourOf, takings, reason)) {
      return false;
    }
  }
  for (const Day_Takings& slot : takings.days) {
    const Local_Date date = localDateOf(slot.start);
    // Slots of one date must follow one another, as only the last day is compared. Hours with 3
    // and 2 invoices on the same date become one day with 5.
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
    // The day's net is checked after each slot, so the last slot's check covers the finished day,
    // and netOf can later be called on it.
    if (!day.total.add(slot.total) || !report.total.add(slot.total) ||
        !day.credits.add(slot.credits) || !report.credits.add(slot.credits) ||
        !subtract(day.total, day.credits, net)) {
      reason = kBeyondAnAmount;
      return false;
    }
  }
  Money net;
  // From here on net is only scratch space: what counts is whether each subtraction stays in
  // range. The products must pass before the sort below, which compares their nets.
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
    // The slots are moved out only now, after the loop that folds them into days; without a cut by
    // hours, report.hours stays empty.
    report.hours = std::move(takings.days);
  }
  report.products = std::move(takings.products);
  // Sorted by net, so sales of 100 with credits of 30 rank below sales of 80 without any. Products
  // with equal nets keep the order in which the book gave them.
  std::stable_sort(report.products.begin(), report.products.end(),
                   [](const Product_Takings& left, const Product_Takings& right) {
                     return netOf(left.amount, left.credited) > netOf(right.amount, right.credited);
                   });
  report.tills = std::move(takings.tills);
  return true;
}

// The count decides, not the amount: a credit note of zero still brings up the credit columns.
bool hasCredits(const Takings_Report& report) { return report.creditNotes > 0; }

Money netOf(Money sales, Money credits) {
  Money net;
  // The result is ignored, so only pairs already found to be in range belong here.
  subtract(sales, credits, net);
  return net;
}

std::optional<std::pair<Local_Date, Local_Date>> reportedDays(const Takings_Report& report) {
  if ((!report.from || !report.to) && report.days.empty()) {
    return std::nullopt;
  }
  // value_or evaluates its argument even when the end was asked for, so an empty list of days must
  // be tested before front() and back() are called.
  return std::make_pair(
      report.from.value_or(report.days.empty() ? Local_Date() : report.days.front().date),
      report.to.value_or(report.days.empty() ? Local_Date() : report.days.back().date));
}

std::string takingsTitle(const Takings_Report& report) {
  // This case must come before the one for two given ends, which would also match a single day.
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

// In each table the header, the column kinds and every row must have the same length and order,
// because appendTakingsText looks up a cell's kind by its position. A column added for credits
// therefore needs a change in all three places.
std::vector<Takings_Table> takingsTables(const Takings_Report& report, bool grouped) {
  using Column = Takings_Table::Column;
  const auto amount = [grouped](Money money) {
    return grouped ? money.groupedText() : money.plainText();
  };
  const auto count = [](std::int64_t value) { return std::to_string(value); };
  const bool credits = hasCredits(report);
  Takings_Table days{"days", {"date", "invoices", "products", "total"}, {}, {}};
  days.columns = {Column::key, Column::number, Column::number, Column::number};
  if (credits) {
    days.header = {"date", "invoices", "products", "sales", "credit notes", "credits", "net"};
    // Four columns and three more match the seven headers above.
    days.columns.insert(days.columns.end(), 3, Column::number);
  }
  for (const Takings_Report::Day& day : report.days) {
    days.rows.push_back(
        {dateText(day.date), count(day.invoices), count(day.products), amount(day.total)});
    if (credits) {
      days.rows.back().insert(days.rows.back().end(), {count(day.creditNotes), amount(day.credits),
                                                       amount(netOf(day.total, day.credits))});
    }
  }
  Takings_Table products{"products", {"product", "model", "sold", "amount"}, {}, {}};
  products.columns = {Column::bookText, Column::bookCode, Column::number, Column::number};
  if (credits) {
    products.header = {"product", "model", "sold", "taken back", "net"};
    products.columns.push_back(Column::number);
  }
  for (const Product_Takings& product : report.products) {
    products.rows.push_back({product.product, product.model, count(product.sold)});
    std::vector<std::string>& row = products.rows.back();
    if (credits) {
      // The count sold stays as it was, with the lines taken back beside it; only the amount is
      // reduced by the credits.
      row.insert(row.end(),
                 {count(product.takenBack), amount(netOf(product.amount, product.credited))});
    } else {
      row.push_back(amount(product.amount));
    }
  }
  Takings_Table tills{"tills", {"till", "invoices", "total"}, {}, {}};
  tills.columns = {Column::bookText, Column::number, Column::number};
  if (credits) {
    tills.header = {"till", "invoices", "credit notes", "net"};
    tills.columns.push_back(Column::number);
  }
  for (const Till_Takings& till : report.tills) {
    tills.rows.push_back({till.till, count(till.invoices)});
    std::vector<std::string>& row = tills.rows.back();
    if (credits) {
      row.insert(row.end(), {count(till.creditNotes), amount(netOf(till.total, till.credited))});
    } else {
      row.push_back(amount(till.total));
    }
  }
  return {days, products, tills};
}

void appendTakingsText(std::string& text, const Takings_Report& report, Report_Layout layout) {
  const bool aligned = layout == Report_Layout::aligned;
  if (aligned) {
    text += takingsTitle(report) + ", days in " + visible(report.timeZone) + "\n\n";
  }
  const bool credits = hasCredits(report);
  const std::vector<Takings_Table> tables = takingsTables(report, aligned);
  for (const Takings_Table& table : tables) {
    std::vector<Row> rows(1);
    for (std::size_t column = 0; column < table.header.size(); ++column) {
      // A header cell takes its column's alignment, so that it stands over its numbers.
      rows[0].push_back(
          {table.header[column], table.columns[column] == Takings_Table::Column::number});
    }
    for (const std::vector<std::string>& cells : table.rows) {
      Row& row = rows.emplace_back();
      for (std::size_t column = 0; column < cells.size(); ++column) {
        switch (table.columns[column]) {
          case Takings_Table::Column::bookText:
          case Takings_Table::Column::bookCode:
            // Only texts from the book pass through visible(), so that a tab or line break stored
            // in a name cannot split a row.
            row.push_back(bookText(cells[column]));
            break;
          case Takings_Table::Column::number:
            row.push_back({cells[column], true});
            break;
          default:
            row.push_back({cells[column], false});
            break;
        }
      }
    }
    // The address tells the first table from the others, which works because the loop variable is
    // a reference into the vector.
    if (&table != &tables.front()) {
      text += '\n';
    }
    appendTable(text, rows, layout);
  }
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
    // The fields follow the columns of the days table with credits, from invoices through sales to
    // the net, so the line reads as one more row of it. The count of products taken back has no
    // column there and is left out.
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
