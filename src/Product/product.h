// Product: one catalogue entry or one line of an order, and its console form.
#ifndef WEBSHOP_PRODUCT_PRODUCT_H
#define WEBSHOP_PRODUCT_PRODUCT_H

#include <array>
#include <cstddef>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "Money/money.h"
#include "Text/visible_text.h"

class Product {
 public:
  // What one readRecord call found in the catalogue stream.
  enum class Read_Result {
    complete,       // name, model and price were read
    noRecord,       // the stream held no further word: nothing was stored
    cutShort,       // the stream ended after the name or the model
    badPrice,       // the price is not a number; it is left at 0
    wordTooLong,    // a word is longer than kWordCap; the fields hold what was read
    priceTooLarge,  // the price is a number beyond the price range, either sign
    priceTooFine,   // the price is a number within the range finer than a micro
  };

  // An empty slot: name "", model "", price 0.
  Product();

  // Sets all three fields; createProduct("", "", Money()) empties a slot.
  void createProduct(std::string n, std::string m, Money p);

  std::string getName() const;
  std::string getModel() const;
  Money getPrice() const;

  // True when the name is empty: the slot holds no product.
  bool isEmpty() const;

  // Writes "[Name: n][Model: m][Price: $p]" to `out`, no line break; the
  // price in the console's form (19.99, 5, 1e+06, 12345.67), name and model
  // as `writeText` writes them (consoleTextWriter for a console).
  void displayDetails(std::ostream& out, Outside_Text_Writer writeText) const;

  // Appends the same "[Name: n][Model: m][Price: $p]" to `text`, for listings
  // that are put together before they are written.
  void appendDetails(std::string& text, Outside_Text_Writer writeText) const;

  // Reads the next record (name, model and price, whitespace-separated words)
  // from `stream` into this product. Once an extraction fails, the stream is
  // left failed and the fields not yet reached keep their values. Of a word
  // longer than kWordCap, one byte past the cap is read and stored (the
  // price is then 0), the rest left unread, and the stream is failed.
  //
  // Of the price word only the characters of a number are taken, those a
  // float extraction takes: a sign, digits with one decimal point, and an
  // exponent ('e' or 'E' after a digit, a sign, digits); the stream goes on
  // after them, so "19.99Lamp" leaves "Lamp" as the next word. They are read
  // exactly (Money::parse). A price that is not a number (no digit, or an
  // exponent without digits) is left at 0 and the stream is failed. A
  // number outside the price range sets the price to 0, leaves the stream
  // good after it, and gives priceTooLarge or priceTooFine.
  Read_Result readRecord(std::istream& stream);

 private:
  std::string name;
  std::string model;
  Money price;
};

// The longest word of the catalogue file: name, model or price.
inline constexpr std::size_t kWordCap = 4096;

// Catalogue and order both hold exactly this many product slots, numbered from 0.
constexpr int kSlotCount = 100;
using Slot_Array = std::array<Product, kSlotCount>;

// Appends a product's console form, "[Name: n][Model: m][Price: $p]", from
// its texts, each written by `writeText`: of a catalogue product, and of a
// product line as the book keeps it.
void appendProductDetails(std::string& text, std::string_view name, std::string_view model,
                          std::string_view priceText, Outside_Text_Writer writeText);

#endif  // WEBSHOP_PRODUCT_PRODUCT_H
