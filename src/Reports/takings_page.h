// The takings report as one HTML page to look at in a browser, on a phone
// as on a desk, or to print: the shop's name, when the page was made, the
// grand total, a bar chart of the takings over the report's span (inline
// SVG) and the report's three tables. The page is whole in itself: no
// script, no style sheet, image or font fetched from anywhere, so it reads
// the same offline.
#ifndef WEBSHOP_REPORTS_TAKINGS_PAGE_H
#define WEBSHOP_REPORTS_TAKINGS_PAGE_H

#include <cstdint>
#include <string>

#include "Reports/takings_report.h"

// What the page says beside the report.
struct Page_Heading {
  std::string shopName;     // the shop the page is of
  std::int64_t madeAt = 0;  // when the page was made, UTC seconds since 1970
};

// Appends the page of `report`. The chart has a slot for each part of the
// report's span (takings_chart.h): a slot with invoices or credit notes is
// an SVG group of class "bar", one without of class "empty", each carrying
// its part in an attribute named for the unit (data-hour, data-day,
// data-week, data-month, data-year), and a bar its plain net in
// data-total, both in its tooltip (<title>) and, while the slots are few
// enough to read them, in labels beside the bar; a slot with credit notes
// is marked ("credited", its credits in data-credits and the tooltip).
// With credit notes the tables show the credits and the net as the text
// does; the grand total's "total" is the net. Amounts are grouped by
// thousands. Texts from the book and the shop's name are escaped for HTML,
// after their control characters are. A report without invoices shows a
// sentence that says so instead of the chart and the tables. False, with
// `reason`, when a part's sum lies beyond the range of an amount.
bool appendTakingsPage(std::string& html, const Takings_Report& report, const Page_Heading& heading,
                       std::string& reason);

// Appends `text` escaped for HTML text and attribute values: & < > " '.
void appendHtmlEscaped(std::string& html, const std::string& text);

#endif  // WEBSHOP_REPORTS_TAKINGS_PAGE_H
