// The takings report as one HTML page to look at in a browser: a bar chart
// of the takings per day (inline SVG) and the report's three tables and
// grand total. The page is whole in itself: no script, no style sheet,
// image or font fetched from anywhere, so it reads the same offline.
#ifndef WEBSHOP_REPORTS_TAKINGS_PAGE_H
#define WEBSHOP_REPORTS_TAKINGS_PAGE_H

#include <string>

#include "Reports/takings_report.h"

// Appends the page of `report`. Each day's bar (an SVG group of class
// "bar") stands for the day's net takings and carries its date and net in
// its tooltip (<title>) and, while the days are few enough to read them, in
// labels beside the bar; a day with credit notes is marked ("credited",
// its credits in data-credits and the tooltip). With credit notes the
// tables show the credits and the net as the text does; the grand total's
// "total" is the net. Texts
// from the book are escaped for HTML, after their control characters are.
// A report without invoices shows a sentence that says so instead of the
// chart and the tables.
void appendTakingsPage(std::string& html, const Takings_Report& report);

// Appends `text` escaped for HTML text and attribute values: & < > " '.
void appendHtmlEscaped(std::string& html, const std::string& text);

#endif  // WEBSHOP_REPORTS_TAKINGS_PAGE_H
