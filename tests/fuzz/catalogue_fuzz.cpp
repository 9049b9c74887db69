// Fuzzes the catalogue loader on arbitrary products.dat bytes. Besides running
// clean under the sanitizers, the loaded catalogue must have the shape the
// shop relies on: records fill the slots from 0, with a gap only where a
// record was left out for its price, names and models are single words
// within the cap, each record left out has one short diagnostic line, and at
// most one more says why loading stopped; any name they quote is escaped.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "FixedMain/web_shop.h"
#include "Money/money.h"
#include "Product/product.h"
#include "fuzz_check.h"

namespace {

bool isOneWord(const std::string& text) {
  return text.find_first_of(" \t\n\v\f\r") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream file(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream diagnostics;
  Slot_Array slots;
  readCatalogue(file, slots, diagnostics);

  int loaded = 0;
  int gaps = 0;
  int end = 0;
  for (int counter = 0; counter < kSlotCount; ++counter) {
    const Product& product = slots[counter];
    if (product.isEmpty()) {
      fuzzCheck(product.getModel().empty() && product.getPrice() == Money(),
                "an empty slot holds a model or a price");
      continue;
    }
    fuzzCheck(isOneWord(product.getName()) && isOneWord(product.getModel()),
              "a loaded name or model holds whitespace");
    fuzzCheck(product.getName().size() <= kWordCap && product.getModel().size() <= kWordCap,
              "a loaded name or model is longer than the cap");
    gaps += counter - end;
    end = counter + 1;
    ++loaded;
  }

  // One short line per record left out for its price, and at most one more
  // that says why loading stopped or that the catalogue went on.
  const std::string lines = diagnostics.str();
  int leftOut = 0;
  int others = 0;
  bool surplus = false;
  for (std::size_t start = 0; start < lines.size();) {
    const std::size_t lineEnd = lines.find('\n', start);
    const std::size_t next = lineEnd == std::string::npos ? lines.size() : lineEnd + 1;
    const std::string line = lines.substr(start, next - start);
    fuzzCheck(isOneShortLine(line, 300), "a diagnostic line is long or holds a control character");
    if (line.find("it was not loaded") != std::string::npos) {
      ++leftOut;
    } else {
      ++others;
      surplus = line.find("more than") != std::string::npos;
    }
    start = next;
  }
  fuzzCheck(others <= 1, "loading wrote more than one line besides those of records left out");
  fuzzCheck(gaps <= leftOut, "an empty slot among the loaded ones was not reported");
  fuzzCheck(!surplus || loaded + leftOut == kSlotCount,
            "a surplus was reported for a catalogue that is not full");
  return 0;
}
