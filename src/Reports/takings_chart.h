// The slots of the takings page's chart: the span of days a report covers
// cut into hours, days, weeks, months or years, so that every part of the
// span has its slot (one without invoices an empty one) and the slots stay
// few enough to read.
#ifndef WEBSHOP_REPORTS_TAKINGS_CHART_H
#define WEBSHOP_REPORTS_TAKINGS_CHART_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Money/money.h"
#include "Reports/takings_report.h"

// What each slot of a chart spans.
enum class Chart_Unit { hour, day, week, month, year };

// The most slots a chart is cut into while a finer unit would give more;
// a chart of years may have more (a book of centuries), its slots then
// too narrow to label.
inline constexpr std::size_t kMostChartSlots = 62;

// One slot: a part of the report's span and what its invoices add up to.
struct Chart_Slot {
  std::string key;    // the part, under its bar: "09:00", "2026-12-21", "2026-12", "2026"
  std::string title;  // the part, in its tooltip: "2026-12-21 09:00 CET", "week from 2026-12-21"
  std::int64_t invoices = 0;
  std::int64_t creditNotes = 0;  // issued in the part
  Money sales;                   // the invoices' totals
  Money credits;                 // the credit notes' amounts
  Money total;                   // the net: the sales less the credits
};

struct Takings_Chart {
  Chart_Unit unit = Chart_Unit::day;
  std::vector<Chart_Slot> slots;  // in time order, the whole span
};

// The chart of `report`: each hour of its day when it spans one (the
// report's hours), else each day of its span, or each week (from Monday,
// the first and the last cut to the span), month or year: the finest unit
// that needs at most kMostChartSlots slots. Empty when the report spans
// no days. False, with `reason`, when a slot's sum lies beyond the range
// of an amount.
bool chartOfReport(const Takings_Report& report, Takings_Chart& chart, std::string& reason);

// The unit's name: "hour", "day", "week", "month", "year".
const char* unitName(Chart_Unit unit);

#endif  // WEBSHOP_REPORTS_TAKINGS_CHART_H
