#include "OrderBook/book_schema.h"

#include <algorithm>

#include "Text/visible_text.h"

bool checkBookVersion(const std::string& name, int version, std::string& reason) {
  if (version == kBookSchemaVersion) {
    return true;
  }
  if (version > kBookSchemaVersion) {
    reason = name + ": holds an order book of schema version " + std::to_string(version) +
             ", written by a newer webshop; this one reads version " +
             std::to_string(kBookSchemaVersion);
  } else if (version >= 1) {
    reason = name + ": is an order book of schema version " + std::to_string(version) +
             ": start a shop of this release on it once to upgrade it";
  } else {
    reason = name + ": holds an order book of unknown schema version " + std::to_string(version);
  }
  return false;
}

bool hasShape(const std::string& name, int version, const std::vector<std::string>& shape,
              const std::vector<std::string>& expected, std::string& reason) {
  const std::string what = name + ": is not an order book of schema version " +
                           std::to_string(version) + ", though it says so: ";
  for (const std::string& line : shape) {
    if (std::find(expected.begin(), expected.end(), line) == expected.end()) {
      reason = what + "it has " + oneLineForDiagnostic(line, kQuotedBytes * 4) +
               ", which such a book has not";
      return false;
    }
  }
  for (const std::string& line : expected) {
    if (std::find(shape.begin(), shape.end(), line) == shape.end()) {
      reason = what + "it lacks " + oneLineForDiagnostic(line, kQuotedBytes * 4);
      return false;
    }
  }
  return true;
}
