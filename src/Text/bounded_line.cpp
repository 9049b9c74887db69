#include "Text/bounded_line.h"

#include <limits>

Line_Read readBoundedLine(std::istream& in, std::string& line, std::size_t cap) {
  // The string is filled in place: istream::getline stops after cap bytes
  // and, unlike std::getline, never grows anything to hold more.
  line.assign(cap + 1, '\0');
  in.getline(line.data(), static_cast<std::streamsize>(cap + 1));
  const auto taken = static_cast<std::size_t>(in.gcount());
  if (in.bad() || (in.fail() && taken == 0)) {
    line.clear();
    return Line_Read::endOfInput;
  }
  if (in.fail()) {
    // The cap was reached before the line break.
    line.resize(taken);
    in.clear();
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    return Line_Read::cut;
  }
  // The line break, when there was one, is counted but not stored.
  line.resize(in.eof() ? taken : taken - 1);
  return Line_Read::whole;
}
