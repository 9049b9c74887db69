// The amounts of a SQLite book of schema version 1, which kept the shop's
// float prices, as the upgrade to this release's exact amounts reads them.
#ifndef WEBSHOP_SQLITEBOOK_VERSION1_AMOUNT_H
#define WEBSHOP_SQLITEBOOK_VERSION1_AMOUNT_H

#include <array>
#include <cstdint>

#include "Money/money.h"

// The amount that a price of a version 1 book stands for. Such a book kept
// the shop's single-precision float, widened to a double: the amount is the
// shortest decimal that reads back as that float (19.99, not
// 19.9899997711182), rounded half away from zero to whole millionths where it
// is finer. False when that is beyond the price range of Money, or when
// `stored` is no finite float at all (a damaged book).
bool version1Amount(double stored, Money& amount);

// The same amount as its count of millionths of a dollar.
bool version1Micros(double stored, long long& micros);

// version1Micros of each price of one book, each stored value converted
// once: a book's prices are those of a catalogue, a few of them repeated
// on every line, and the conversion writes the float's digits out.
class Version1_Prices {
 public:
  // As version1Micros(stored, micros).
  bool micros(double stored, long long& micros);

 private:
  // The last values met, each in the place its bits give it.
  struct Known {
    bool filled = false;
    bool held = false;  // version1Micros' answer
    std::uint64_t bits = 0;
    long long micros = 0;
  };
  static constexpr std::size_t kPlaces = 64;
  std::array<Known, kPlaces> known{};
};

#endif  // WEBSHOP_SQLITEBOOK_VERSION1_AMOUNT_H
