// A table of text for the owner's terminal or for a pipe: columns padded
// to line up (numbers to the right), or fields separated by tabs.
#ifndef WEBSHOP_REPORTS_INTERNAL_TEXT_TABLE_H
#define WEBSHOP_REPORTS_INTERNAL_TEXT_TABLE_H

#include <cstddef>
#include <string>
#include <vector>

// A table's cell: its text, and whether it is a number (set to the right).
struct Text_Cell {
  std::string text;
  bool number = false;
};
using Text_Row = std::vector<Text_Cell>;

// The columns a text takes at a terminal: one per character (escapes and
// valid UTF-8 only, as visible() writes them).
std::size_t columnsOf(const std::string& text);

// The widths of the columns of `rows`, each at least as in `widths`.
void widenColumns(const std::vector<Text_Row>& rows, std::vector<std::size_t>& widths);

// Appends `row` as a line: padded to `widths` (a wider cell pushes those
// after it along), blanks at its end left out; or with `aligned` false,
// its cells separated by tabs.
void appendTextRow(std::string& text, const Text_Row& row, const std::vector<std::size_t>& widths,
                   bool aligned);

// Appends every row of `rows`, aligned to the widest cell of each column,
// or separated by tabs.
void appendTextTable(std::string& text, const std::vector<Text_Row>& rows, bool aligned);

#endif  // WEBSHOP_REPORTS_INTERNAL_TEXT_TABLE_H
