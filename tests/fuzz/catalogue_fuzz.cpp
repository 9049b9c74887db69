// Fuzzes the catalogue loader on arbitrary products.dat bytes. Besides running
// clean under the sanitizers, the loaded catalogue must have the shape the
// shop relies on: records fill the slots from 0 without gaps, names and models
// are single words within the cap, and at most one short diagnostic line,
// with any name it quotes escaped, says why loading stopped.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "FixedMain/web_shop.h"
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
  while (loaded < kSlotCount && !slots[loaded].isEmpty()) {
    const Product& product = slots[loaded];
    fuzzCheck(isOneWord(product.getName()) && isOneWord(product.getModel()),
              "a loaded name or model holds whitespace");
    fuzzCheck(product.getName().size() <= kWordCap && product.getModel().size() <= kWordCap,
              "a loaded name or model is longer than the cap");
    ++loaded;
  }
  for (int counter = loaded; counter < kSlotCount; ++counter) {
    fuzzCheck(slots[counter].isEmpty() && slots[counter].getModel().empty() &&
                  slots[counter].getPrice() == 0,
              "a slot after the first empty one was written");
  }

  const std::string lines = diagnostics.str();
  fuzzCheck(lines.empty() || isOneShortLine(lines, 300),
            "loading wrote more than one short diagnostic line, or a raw control character");
  fuzzCheck(lines.find("more than") == std::string::npos || loaded == kSlotCount,
            "a surplus was reported for a catalogue that is not full");
  return 0;
}
