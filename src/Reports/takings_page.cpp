#include "Reports/takings_page.h"

#include <algorithm>
#include <cstdint>

#include "Reports/local_days.h"
#include "Reports/takings_chart.h"
#include "Text/visible_text.h"

namespace {

// The chart's geometry, in pixels.
constexpr std::int64_t kPlotHeight = 240;  // from the highest bar to the lowest
constexpr std::int64_t kBarWidth = 28;     // each slot's bar, while labelled
constexpr std::int64_t kBarGap = 8;        // between two bars, while labelled
constexpr std::int64_t kNarrowBarWidth =
    6;  // without labels, so that many slots fit a screen or two
constexpr std::int64_t kNarrowBarGap = 2;
constexpr std::int64_t kLabelSpace = 90;  // above and below the plot, for the labels
constexpr std::int64_t kSideSpace = 16;   // left and right of the bars

// The page's looks. From 320 pixels up nothing is wider than the screen
// but a table or the chart, which then scrolls in its own box, a table's
// first column and its amounts (the last) held in sight; dates, models and
// amounts never break. Printed, nothing scrolls: the chart shrinks to the
// paper and the tables run on over pages, their rows whole.
constexpr char kStyle[] =
    "*{box-sizing:border-box}"
    "body{font-family:sans-serif;margin:0 auto;padding:1em;max-width:72em;color:#222;"
    "background:#fff;line-height:1.35}"
    "h1{font-size:1.5em;margin:0.2em 0}h2{font-size:1.2em;margin:1.2em 0 0.4em}"
    ".shop{font-size:1.1em;font-weight:bold;margin:0;color:#444}"
    ".shop,h1,td.text{overflow-wrap:anywhere}"
    ".as-of,.zone,.note{margin:0.2em 0;color:#555}"
    ".grand-total{font-size:1.25em;font-weight:bold;margin:0.6em 0 1em}"
    ".grand-total .total{white-space:nowrap}"
    ".scroll,.chart{overflow-x:auto;max-width:100%}"
    ".scroll{margin:0.4em 0 1.2em}"
    "table{border-collapse:separate;border-spacing:0}"
    "th,td{padding:0.2em 0.7em;border-bottom:1px solid #ccc;text-align:left;background:#fff;"
    "vertical-align:top}"
    "th.n,td.n{text-align:right;font-variant-numeric:tabular-nums}"
    "th,td.n,td.key{white-space:nowrap}"
    "td.text{min-width:7em}"
    "th:first-child,td:first-child{position:sticky;left:0}"
    "th:last-child,td:last-child{position:sticky;right:0}"
    ".chart svg{display:block}"
    ".bar rect{fill:#2a6db0}.bar.negative rect{fill:#b03a2a}"
    ".bar.credited rect{stroke:#e0a000;stroke-width:3}"
    ".bar text,.empty text{font-size:11px;fill:#222}"
    "@media (max-width:30em){body{padding:0.5em}th,td{padding:0.2em 0.4em}}"
    "@media print{body{max-width:none;padding:0;font-size:10pt}"
    ".scroll,.chart{overflow:visible}"
    "th:first-child,td:first-child,th:last-child,td:last-child{position:static}"
    ".chart svg{max-width:100%;height:auto}"
    "h2{break-after:avoid}tr,.chart{break-inside:avoid}"
    ".bar rect{-webkit-print-color-adjust:exact;print-color-adjust:exact}}";

void appendBookText(std::string& html, const std::string& text) {
  appendHtmlEscaped(html, visible(text));
}

// Appends `table`, in a box of its own that scrolls when the table is
// wider than the screen: a header row, then the rows. A text may wrap; a
// model, a date and an amount never break.
void appendTable(std::string& html, const Takings_Table& table) {
  using Column = Takings_Table::Column;
  html += "<div class=\"scroll\">\n<table class=\"";
  html += table.name;
  html += "\">\n<thead><tr>";
  for (std::size_t column = 0; column < table.header.size(); ++column) {
    html += table.columns[column] == Column::number ? "<th class=\"n\">" : "<th>";
    html += table.header[column];
    html += "</th>";
  }
  html += "</tr></thead>\n<tbody>\n";
  for (const std::vector<std::string>& row : table.rows) {
    html += "<tr>";
    for (std::size_t column = 0; column < row.size(); ++column) {
      switch (table.columns[column]) {
        case Column::bookText:
          html += "<td class=\"text\">";
          appendBookText(html, row[column]);
          break;
        case Column::bookCode:
          html += "<td class=\"key\">";
          appendBookText(html, row[column]);
          break;
        case Column::key:
          html += "<td class=\"key\">" + row[column];
          break;
        default:
          html += "<td class=\"n\">" + row[column];
          break;
      }
      html += "</td>";
    }
    html += "</tr>\n";
  }
  html += "</tbody>\n</table>\n</div>\n";
}

// Appends an SVG text along a bar, turned to read upwards.
void appendTurnedText(std::string& html, const char* className, std::int64_t x, std::int64_t y,
                      const char* anchor, const std::string& text) {
  html += "<text class=\"";
  html += className;
  html += "\" transform=\"translate(" + std::to_string(x) + ' ' + std::to_string(y) +
          ") rotate(-90)\" text-anchor=\"" + anchor + "\">";
  appendHtmlEscaped(html, text);
  html += "</text>";
}

// The SVG chart of the slots' net takings. Bars rise from the zero line
// for takings and fall below it for a slot whose credits outweigh its
// sales; a slot with credit notes is marked (class "credited", an outline)
// and says its sales and credits in its tooltip; a slot without invoices
// or credit notes has its part's label alone.
void appendChart(std::string& html, const Takings_Chart& chart) {
  std::int64_t highest = 0;
  std::int64_t lowest = 0;
  for (const Chart_Slot& slot : chart.slots) {
    highest = std::max(highest, slot.total.micros());
    lowest = std::min(lowest, slot.total.micros());
  }
  // Micros per pixel, whole, so that no bar is taller than the plot; the
  // span fits in 64 unsigned bits whatever the signs, but the span rounded
  // up by adding the plot's height first might not.
  const std::uint64_t span =
      static_cast<std::uint64_t>(highest) + (0 - static_cast<std::uint64_t>(lowest));
  const auto plotHeight = static_cast<std::uint64_t>(kPlotHeight);
  const std::uint64_t unit =
      std::max<std::uint64_t>(1, span / plotHeight + (span % plotHeight != 0 ? 1 : 0));
  const auto pixels = [unit](std::int64_t micros) {
    const std::uint64_t size =
        micros >= 0 ? static_cast<std::uint64_t>(micros) : 0 - static_cast<std::uint64_t>(micros);
    return static_cast<std::int64_t>(size / unit);
  };
  const bool labelled = chart.slots.size() <= kMostChartSlots;
  const std::int64_t barWidth = labelled ? kBarWidth : kNarrowBarWidth;
  const std::int64_t barGap = labelled ? kBarGap : kNarrowBarGap;
  const std::int64_t zeroLine = kLabelSpace + pixels(highest);
  const std::int64_t height = zeroLine + pixels(lowest) + kLabelSpace;
  const std::int64_t width =
      2 * kSideSpace + static_cast<std::int64_t>(chart.slots.size()) * (barWidth + barGap);
  const std::string unitAttribute = std::string(" data-") + unitName(chart.unit) + "=\"";
  html += "<div class=\"chart\">\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
          std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
          std::to_string(width) + ' ' + std::to_string(height) +
          "\" role=\"img\" aria-label=\"Takings per " + unitName(chart.unit) + "\">\n";
  html += "<line x1=\"" + std::to_string(kSideSpace) + "\" x2=\"" +
          std::to_string(width - kSideSpace) + "\" y1=\"" + std::to_string(zeroLine) + "\" y2=\"" +
          std::to_string(zeroLine) + "\" stroke=\"#888\"/>\n";
  std::int64_t x = kSideSpace + barGap / 2;
  for (const Chart_Slot& slot : chart.slots) {
    const std::int64_t middle = x + barWidth / 2;
    if (slot.invoices == 0 && slot.creditNotes == 0) {
      html += "<g class=\"empty\"" + unitAttribute + slot.key + "\"><title>";
      appendHtmlEscaped(html, slot.title);
      html += ": no invoices</title>";
      if (labelled) {
        appendTurnedText(html, "slot", middle + 4, zeroLine + 6, "end", slot.key);
      }
      html += "</g>\n";
      x += barWidth + barGap;
      continue;
    }
    const std::string total = slot.total.groupedText();
    const bool negative = slot.total.micros() < 0;
    // At least a pixel, so that a slot of small takings still shows.
    const std::int64_t size = std::max<std::int64_t>(1, pixels(slot.total.micros()));
    const std::int64_t top = negative ? zeroLine : zeroLine - size;
    html += "<g class=\"bar";
    const bool credited = slot.creditNotes > 0;
    html += negative ? " negative" : "";
    html += credited ? " credited" : "";
    html += "\"" + unitAttribute + slot.key + "\" data-total=\"" + slot.total.plainText();
    if (credited) {
      html += "\" data-credits=\"" + slot.credits.plainText();
    }
    html += "\"><title>";
    appendHtmlEscaped(html, slot.title);
    html += ": " + total;
    if (credited) {
      html +=
          " (sales " + slot.sales.groupedText() + ", credits " + slot.credits.groupedText() + ")";
    }
    html += "</title>";
    html += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(top) + "\" width=\"" +
            std::to_string(barWidth) + "\" height=\"" + std::to_string(size) + "\"/>";
    if (labelled) {
      // The total along the bar's far end, the part beyond the zero line.
      appendTurnedText(html, "amount", middle + 4, negative ? top + size + 6 : top - 6,
                       negative ? "end" : "start", total);
      appendTurnedText(html, "slot", middle + 4, negative ? zeroLine - 6 : zeroLine + 6,
                       negative ? "start" : "end", slot.key);
    }
    html += "</g>\n";
    x += barWidth + barGap;
  }
  html += "</svg>\n</div>\n";
}

}  // namespace

void appendHtmlEscaped(std::string& html, const std::string& text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        html += "&amp;";
        break;
      case '<':
        html += "&lt;";
        break;
      case '>':
        html += "&gt;";
        break;
      case '"':
        html += "&quot;";
        break;
      case '\'':
        html += "&#39;";
        break;
      default:
        html += c;
    }
  }
}

bool appendTakingsPage(std::string& html, const Takings_Report& report, const Page_Heading& heading,
                       std::string& reason) {
  Takings_Chart chart;
  if (!chartOfReport(report, chart, reason)) {
    return false;
  }
  std::string shop;
  appendBookText(shop, heading.shopName);
  const std::string title = takingsTitle(report);
  html +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  html += shop + ": " + title;
  html += "</title>\n<style>";
  html += kStyle;
  html += "</style>\n</head>\n<body>\n<header>\n<p class=\"shop\">" + shop + "</p>\n<h1>";
  html += title;
  html += "</h1>\n<p class=\"as-of\">As of ";
  appendHtmlEscaped(html, localClockText(heading.madeAt, "%Y-%m-%d %H:%M %Z"));
  html += ".</p>\n<p class=\"zone\">Days in ";
  appendBookText(html, report.timeZone);
  html += ".</p>\n</header>\n";
  if (report.days.empty()) {
    html += "<p class=\"empty\">No invoices were recorded in these days.</p>\n</body>\n</html>\n";
    return true;
  }
  const bool credits = hasCredits(report);
  html += "<p class=\"grand-total\">Grand total: <span class=\"invoices\">" +
          std::to_string(report.invoices) + "</span> invoices, <span class=\"products\">" +
          std::to_string(report.productsSold) + "</span> products, ";
  if (credits) {
    html += "sales <span class=\"sales\">" + report.total.groupedText() +
            "</span>, <span class=\"credit-notes\">" + std::to_string(report.creditNotes) +
            "</span> credit notes, credits <span class=\"credits\">" +
            report.credits.groupedText() + "</span>, net ";
  }
  html += "<span class=\"total\">" + netOf(report.total, report.credits).groupedText() +
          "</span></p>\n";
  html += std::string("<h2>Takings per ") + unitName(chart.unit) + "</h2>\n";
  if (chart.unit == Chart_Unit::week) {
    html +=
        "<p class=\"note\">Weeks from Monday; the first and the last are cut to the days "
        "of the report.</p>\n";
  }
  appendChart(html, chart);
  static const char* const kHeadings[] = {"Per day", "Per product", "Per till"};
  const std::vector<Takings_Table> tables = takingsTables(report, true);
  for (std::size_t at = 0; at < tables.size(); ++at) {
    // The chart of days is the days' heading.
    if (at > 0 || chart.unit != Chart_Unit::day) {
      html += std::string("<h2>") + kHeadings[at] + "</h2>\n";
    }
    appendTable(html, tables[at]);
  }
  if (hasUnnamedTill(report.tills)) {
    html += "<p class=\"note\">";
    html += kUnnamedTillNote;
    html += "</p>\n";
  }
  html += "</body>\n</html>\n";
  return true;
}
