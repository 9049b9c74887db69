#include "Reports/takings_chart.h"

#include <limits>
#include <optional>
#include <utility>

#include "Reports/local_days.h"

namespace {

constexpr char kBeyondAnAmount[] =
    "the takings of a part of the chart add up to more than an "
    "amount can hold";

// The Monday of the week that `date` lies in, as a day number.
std::int64_t mondayOf(const Local_Date& date) { return dayNumber(date) - weekdayOf(date); }

// The months since the year 0 began.
std::int64_t monthNumber(const Local_Date& date) {
  return static_cast<std::int64_t>(date.year) * 12 + date.month - 1;
}

// Where `date` falls among the slots of `unit` from `first` on.
std::int64_t slotOf(Chart_Unit unit, const Local_Date& first, const Local_Date& date) {
  switch (unit) {
    case Chart_Unit::week:
      return (mondayOf(date) - mondayOf(first)) / 7;
    case Chart_Unit::month:
      return monthNumber(date) - monthNumber(first);
    case Chart_Unit::year:
      return date.year - first.year;
    default:
      return dayNumber(date) - dayNumber(first);
  }
}

// The first day of the part after the one that `date` lies in.
Local_Date nextPart(Chart_Unit unit, const Local_Date& date) {
  switch (unit) {
    case Chart_Unit::week:
      return dateOfDayNumber(mondayOf(date) + 7);
    case Chart_Unit::month:
      return date.month < 12 ? Local_Date{date.year, date.month + 1, 1}
                             : Local_Date{date.year + 1, 1, 1};
    case Chart_Unit::year:
      return {date.year + 1, 1, 1};
    default:
      return nextDate(date);
  }
}

// The slot that begins on `date` (the first day of its part within the span).
Chart_Slot slotFrom(Chart_Unit unit, const Local_Date& date) {
  Chart_Slot slot;
  const std::string day = dateText(date);
  switch (unit) {
    case Chart_Unit::week:
      slot.key = day;
      slot.title = "week from " + day;
      break;
    case Chart_Unit::month:
      slot.key = day.substr(0, 7);
      slot.title = slot.key;
      break;
    case Chart_Unit::year:
      slot.key = day.substr(0, day.size() - 6);
      slot.title = slot.key;
      break;
    default:
      slot.key = day;
      slot.title = day;
      break;
  }
  return slot;
}

// Adds a part's invoices and credit notes to `slot`; false when a sum,
// the net included, lies beyond the range of an amount.
bool addToSlot(Chart_Slot& slot, std::int64_t invoices, std::int64_t creditNotes, Money sales,
               Money credits) {
  slot.invoices += invoices;
  slot.creditNotes += creditNotes;
  if (!slot.sales.add(sales) || !slot.credits.add(credits)) {
    return false;
  }
  Money net = slot.sales;
  if (slot.credits.micros() == std::numeric_limits<std::int64_t>::min() ||
      !net.add(Money::fromMicros(-slot.credits.micros()))) {
    return false;
  }
  slot.total = net;
  return true;
}

// The hours of the day `date`, each with the report's sums of it.
bool hourSlots(const Takings_Report& report, const Local_Date& date, Takings_Chart& chart,
               std::string& reason) {
  const std::int64_t end = localDayStart(nextDate(date));
  auto sums = report.hours.begin();
  for (std::int64_t start = localDayStart(date); start < end;) {
    const Day_Span hour = localHourOf(start);
    Chart_Slot slot;
    slot.key = localClockText(hour.start, "%H:%M");
    slot.title = localClockText(hour.start, "%Y-%m-%d %H:%M %Z");
    for (; sums != report.hours.end() && sums->start < hour.end; ++sums) {
      if (!addToSlot(slot, sums->invoices, sums->creditNotes, sums->total, sums->credits)) {
        reason = kBeyondAnAmount;
        return false;
      }
    }
    chart.slots.push_back(std::move(slot));
    if (hour.end <= start) {
      break;  // no time beyond what the clock can tell
    }
    start = hour.end;
  }
  return true;
}

}  // namespace

const char* unitName(Chart_Unit unit) {
  switch (unit) {
    case Chart_Unit::hour:
      return "hour";
    case Chart_Unit::week:
      return "week";
    case Chart_Unit::month:
      return "month";
    case Chart_Unit::year:
      return "year";
    default:
      return "day";
  }
}

bool chartOfReport(const Takings_Report& report, Takings_Chart& chart, std::string& reason) {
  chart = Takings_Chart();
  const std::optional<std::pair<Local_Date, Local_Date>> span = reportedDays(report);
  if (!span) {
    return true;
  }
  const auto [first, last] = *span;
  if (first == last) {
    chart.unit = Chart_Unit::hour;
    return hourSlots(report, first, chart, reason);
  }
  chart.unit = Chart_Unit::year;
  for (const Chart_Unit unit : {Chart_Unit::day, Chart_Unit::week, Chart_Unit::month}) {
    if (slotOf(unit, first, last) < static_cast<std::int64_t>(kMostChartSlots)) {
      chart.unit = unit;
      break;
    }
  }
  const std::int64_t count = slotOf(chart.unit, first, last) + 1;
  // Each slot from the first day of its part within the span.
  Local_Date date = first;
  for (std::int64_t slot = 0; slot < count; ++slot) {
    chart.slots.push_back(slotFrom(chart.unit, date));
    date = nextPart(chart.unit, date);
  }
  for (const Takings_Report::Day& day : report.days) {
    const std::int64_t at = slotOf(chart.unit, first, day.date);
    if (at < 0 || at >= count) {
      continue;
    }
    Chart_Slot& slot = chart.slots[static_cast<std::size_t>(at)];
    if (!addToSlot(slot, day.invoices, day.creditNotes, day.total, day.credits)) {
      reason = kBeyondAnAmount;
      return false;
    }
  }
  return true;
}
