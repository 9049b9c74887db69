#include "Reports/takings_page.h"

#include <algorithm>
#include <cstdint>

#include "Text/visible_text.h"

namespace {

// The chart's geometry, in pixels.
constexpr std::int64_t kPlotHeight = 240;    // from the highest bar to the lowest
constexpr std::int64_t kBarWidth = 28;       // each day's bar, while labelled
constexpr std::int64_t kBarGap = 8;          // between two bars, while labelled
constexpr std::int64_t kNarrowBarWidth = 6;  // without labels, so that a year fits a screen or two
constexpr std::int64_t kNarrowBarGap = 2;
constexpr std::int64_t kLabelSpace = 90;  // above and below the plot, for the labels
constexpr std::int64_t kSideSpace = 16;   // left and right of the bars
// Up to this many days, each bar is labelled with its date and total; more
// would overlap, so then the tooltips alone tell them.
constexpr std::size_t kMostLabelledDays = 62;

constexpr char kStyle[] =
    "body{font-family:sans-serif;margin:2em;color:#222;background:#fff}"
    "table{border-collapse:collapse;margin:0.5em 0 1.5em}"
    "th,td{padding:0.2em 0.8em;border-bottom:1px solid #ccc;text-align:left}"
    "th.n,td.n{text-align:right;font-variant-numeric:tabular-nums}"
    ".chart{overflow-x:auto}"
    ".bar rect{fill:#2a6db0}.bar.negative rect{fill:#b03a2a}"
    ".bar.credited rect{stroke:#e0a000;stroke-width:3}"
    ".bar text{font-size:11px;fill:#222}"
    ".grand-total{font-size:1.2em;font-weight:bold}";

void appendBookText(std::string& html, const std::string& text) {
  appendHtmlEscaped(html, visible(text));
}

// Appends a table: a header row, then the rows; a cell of a column named in
// `numbers` is set to the right.
void appendTable(std::string& html, const char* className, const std::vector<std::string>& header,
                 const std::vector<bool>& numbers,
                 const std::vector<std::vector<std::string>>& rows) {
  html += "<table class=\"";
  html += className;
  html += "\">\n<thead><tr>";
  for (std::size_t column = 0; column < header.size(); ++column) {
    html += numbers[column] ? "<th class=\"n\">" : "<th>";
    html += header[column] + "</th>";
  }
  html += "</tr></thead>\n<tbody>\n";
  for (const std::vector<std::string>& row : rows) {
    html += "<tr>";
    for (std::size_t column = 0; column < row.size(); ++column) {
      html += numbers[column] ? "<td class=\"n\">" : "<td>";
      html += row[column] + "</td>";
    }
    html += "</tr>\n";
  }
  html += "</tbody>\n</table>\n";
}

// The SVG chart of the days' net takings. Bars rise from the zero line for
// takings and fall below it for a day whose refunds outweigh its sales; a
// day with credit notes is marked (class "credited", an outline) and says
// its sales and credits in its tooltip.
void appendChart(std::string& html, const Takings_Report& report) {
  std::int64_t highest = 0;
  std::int64_t lowest = 0;
  for (const Takings_Report::Day& day : report.days) {
    highest = std::max(highest, netOf(day.total, day.credits).micros());
    lowest = std::min(lowest, netOf(day.total, day.credits).micros());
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
  const bool labelled = report.days.size() <= kMostLabelledDays;
  const std::int64_t barWidth = labelled ? kBarWidth : kNarrowBarWidth;
  const std::int64_t barGap = labelled ? kBarGap : kNarrowBarGap;
  const std::int64_t zeroLine = kLabelSpace + pixels(highest);
  const std::int64_t height = zeroLine + pixels(lowest) + kLabelSpace;
  const std::int64_t width =
      2 * kSideSpace + static_cast<std::int64_t>(report.days.size()) * (barWidth + barGap);
  html += "<div class=\"chart\">\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
          std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
          std::to_string(width) + ' ' + std::to_string(height) +
          "\" role=\"img\" aria-label=\"Takings per day\">\n";
  html += "<line x1=\"" + std::to_string(kSideSpace) + "\" x2=\"" +
          std::to_string(width - kSideSpace) + "\" y1=\"" + std::to_string(zeroLine) + "\" y2=\"" +
          std::to_string(zeroLine) + "\" stroke=\"#888\"/>\n";
  std::int64_t x = kSideSpace + barGap / 2;
  for (const Takings_Report::Day& day : report.days) {
    const std::string date = dateText(day.date);
    const std::string total = netOf(day.total, day.credits).plainText();
    const bool negative = netOf(day.total, day.credits).micros() < 0;
    const bool credited = day.creditNotes > 0;
    // At least a pixel, so that a day of small takings still shows.
    const std::int64_t size =
        std::max<std::int64_t>(1, pixels(netOf(day.total, day.credits).micros()));
    const std::int64_t top = negative ? zeroLine : zeroLine - size;
    const std::int64_t middle = x + barWidth / 2;
    html += "<g class=\"bar";
    html += negative ? " negative" : "";
    html += credited ? " credited" : "";
    html += "\" data-day=\"";
    html += date;
    html += "\" data-total=\"";
    html += total;
    if (credited) {
      html += "\" data-credits=\"" + day.credits.plainText();
    }
    html += "\"><title>";
    html += date;
    html += ": ";
    html += total;
    if (credited) {
      html += " (sales " + day.total.plainText() + ", credits " + day.credits.plainText() + ")";
    }
    html += "</title>";
    html += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(top) + "\" width=\"" +
            std::to_string(barWidth) + "\" height=\"" + std::to_string(size) + "\"/>";
    if (labelled) {
      // The total along the bar's far end, the date beyond the zero line.
      const std::int64_t end = negative ? top + size + 6 : top - 6;
      const std::int64_t start = negative ? zeroLine - 6 : zeroLine + 6;
      html += "<text class=\"amount\" transform=\"translate(" + std::to_string(middle + 4) + ' ' +
              std::to_string(end) + ") rotate(-90)\" text-anchor=\"" +
              (negative ? "end" : "start") + "\">" + total + "</text>";
      html += "<text class=\"day\" transform=\"translate(" + std::to_string(middle + 4) + ' ' +
              std::to_string(start) + ") rotate(-90)\" text-anchor=\"" +
              (negative ? "start" : "end") + "\">" + date + "</text>";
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

void appendTakingsPage(std::string& html, const Takings_Report& report) {
  const std::string title = takingsTitle(report);
  html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  html += title;
  html += "</title>\n<style>";
  html += kStyle;
  html += "</style>\n</head>\n<body>\n<h1>";
  html += title;
  html += "</h1>\n<p class=\"zone\">Days in ";
  appendBookText(html, report.timeZone);
  html += ".</p>\n";
  if (report.days.empty()) {
    html += "<p class=\"empty\">No invoices were recorded in these days.</p>\n</body>\n</html>\n";
    return;
  }
  html += "<h2>Takings per day</h2>\n";
  appendChart(html, report);
  const bool credits = hasCredits(report);
  std::vector<std::vector<std::string>> rows;
  for (const Takings_Report::Day& day : report.days) {
    rows.push_back({dateText(day.date), std::to_string(day.invoices), std::to_string(day.products),
                    day.total.plainText()});
    if (credits) {
      rows.back().insert(rows.back().end(),
                         {std::to_string(day.creditNotes), day.credits.plainText(),
                          netOf(day.total, day.credits).plainText()});
    }
  }
  if (credits) {
    appendTable(html, "days",
                {"date", "invoices", "products", "sales", "credit notes", "credits", "net"},
                {false, true, true, true, true, true, true}, rows);
  } else {
    appendTable(html, "days", {"date", "invoices", "products", "total"}, {false, true, true, true},
                rows);
  }
  html += "<h2>Per product</h2>\n";
  rows.clear();
  for (const Product_Takings& product : report.products) {
    std::string name;
    appendBookText(name, product.product);
    std::string model;
    appendBookText(model, product.model);
    rows.push_back({name, model, std::to_string(product.sold)});
    if (credits) {
      rows.back().insert(rows.back().end(), {std::to_string(product.takenBack),
                                             netOf(product.amount, product.credited).plainText()});
    } else {
      rows.back().push_back(product.amount.plainText());
    }
  }
  if (credits) {
    appendTable(html, "products", {"product", "model", "sold", "taken back", "net"},
                {false, false, true, true, true}, rows);
  } else {
    appendTable(html, "products", {"product", "model", "sold", "amount"},
                {false, false, true, true}, rows);
  }
  html += "<h2>Per till</h2>\n";
  rows.clear();
  for (const Till_Takings& till : report.tills) {
    std::string name;
    appendBookText(name, till.till);
    rows.push_back({name, std::to_string(till.invoices)});
    if (credits) {
      rows.back().insert(rows.back().end(), {std::to_string(till.creditNotes),
                                             netOf(till.total, till.credited).plainText()});
    } else {
      rows.back().push_back(till.total.plainText());
    }
  }
  if (credits) {
    appendTable(html, "tills", {"till", "invoices", "credit notes", "net"},
                {false, true, true, true}, rows);
  } else {
    appendTable(html, "tills", {"till", "invoices", "total"}, {false, true, true}, rows);
  }
  if (hasUnnamedTill(report.tills)) {
    html += "<p class=\"note\">";
    html += kUnnamedTillNote;
    html += "</p>\n";
  }
  html += "<p class=\"grand-total\">Grand total: <span class=\"invoices\">" +
          std::to_string(report.invoices) + "</span> invoices, <span class=\"products\">" +
          std::to_string(report.productsSold) + "</span> products, ";
  if (credits) {
    html += "sales <span class=\"sales\">" + report.total.plainText() +
            "</span>, <span class=\"credit-notes\">" + std::to_string(report.creditNotes) +
            "</span> credit notes, credits <span class=\"credits\">" + report.credits.plainText() +
            "</span>, net ";
  }
  html += "<span class=\"total\">" + netOf(report.total, report.credits).plainText() +
          "</span></p>\n</body>\n</html>\n";
}
