// Lines of outside text read with a cap on what is kept, so that one endless
// line costs no more memory than a short one.
#ifndef WEBSHOP_TEXT_BOUNDED_LINE_H
#define WEBSHOP_TEXT_BOUNDED_LINE_H

#include <cstddef>
#include <istream>
#include <string>

// The most bytes of one line that the shop keeps: of every answer of the
// login dialogue (user name, password, name, address) and of every line of
// shop.conf.
inline constexpr std::size_t kLineCap = 4096;

// What readBoundedLine found.
enum class Line_Read {
  endOfInput,  // nothing was left to read; `line` is empty
  whole,       // a line of at most the cap, with or without its line break
  cut,         // a longer line: `line` holds its first bytes up to the cap
};

// Reads one line from `in` like std::getline, but keeps at most `cap` bytes
// of it in `line`; the bytes past them, up to and including the line break,
// are read and dropped. `cap` must be at least 1.
Line_Read readBoundedLine(std::istream& in, std::string& line, std::size_t cap = kLineCap);

#endif  // WEBSHOP_TEXT_BOUNDED_LINE_H
