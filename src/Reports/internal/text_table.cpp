/*
 * Lays out rows in two passes, because padding a cell needs the widest cell of its column:
 * widenColumns measures every row, then appendTextRow writes each one.
 */
#include "Reports/internal/text_table.h"

#include <algorithm>

std::size_t columnsOf(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char byte) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "é" (C3 A9) counts as 1.
    return (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U;
  }));
}

void widenColumns(const std::vector<Text_Row>& rows, std::vector<std::size_t>& widths) {
  for (const Text_Row& row : rows) {
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t column = 0; column < row.size(); ++column) {
      widths[column] = std::max(widths[column], columnsOf(row[column].text));
    }
  }
}

void appendTextRow(std::string& text, const Text_Row& row, const std::vector<std::size_t>& widths,
                   bool aligned) {
  std::string line;
  for (std::size_t column = 0; column < row.size(); ++column) {
    const Text_Cell& cell = row[column];
    if (!aligned) {
      line += column > 0 ? "\t" : "";
      line += cell.text;
      continue;
    }
    const std::size_t width = column < widths.size() ? widths[column] : 0;
    // The min keeps the unsigned subtraction from wrapping: width 3 with a 5-column cell gives no
    // padding.
    const std::string padding(width - std::min(width, columnsOf(cell.text)), ' ');
    line += column > 0 ? "  " : "";
    line += cell.number ? padding + cell.text : cell.text + padding;
  }
  if (aligned) {
    // For a line all of blanks, npos + 1 wraps to 0 and the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
  }
  text += line + '\n';
}

void appendTextTable(std::string& text, const std::vector<Text_Row>& rows, bool aligned) {
  std::vector<std::size_t> widths;
  widenColumns(rows, widths);
  for (const Text_Row& row : rows) {
    appendTextRow(text, row, widths, aligned);
  }
}
