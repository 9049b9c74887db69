#include "Product/product.h"

#include <iostream>
#include <utility>

#include "Text/number_text.h"
#include "Text/visible_text.h"

namespace {

// Lets at most `limit` characters of `source` be taken through it; after
// them it reports the end of the input.
class Limited_Source : public std::streambuf {
 public:
  Limited_Source(std::streambuf* source, std::size_t limit) : source(source), left(limit) {}

  // True when all `limit` characters were taken.
  bool isExhausted() const { return left == 0; }

 protected:
  int_type underflow() override { return left == 0 ? traits_type::eof() : source->sgetc(); }

  int_type uflow() override {
    if (left == 0) {
      return traits_type::eof();
    }
    const int_type taken = source->sbumpc();
    if (!traits_type::eq_int_type(taken, traits_type::eof())) {
      --left;
    }
    return taken;
  }

 private:
  std::streambuf* source;
  std::size_t left;
};

// Extracts one whitespace-delimited word into `word`, as `stream >> word`
// does, but takes no more than one byte past kWordCap of it. False when
// there was no word; the stream has then failed.
bool readWord(std::istream& stream, std::string& word) {
  stream.width(static_cast<std::streamsize>(kWordCap + 1));
  const bool gotWord = static_cast<bool>(stream >> word);
  stream.width(0);
  if (!gotWord) {
    return false;
  }
  if (word.size() > kWordCap) {
    stream.setstate(std::ios::failbit);
  }
  return true;
}

}  // namespace

Product::Product() : price(0) {}

void Product::createProduct(std::string n, std::string m, float p) {
  name = std::move(n);
  model = std::move(m);
  price = p;
}

std::string Product::getName() const { return name; }

std::string Product::getModel() const { return model; }

float Product::getPrice() const { return price; }

bool Product::isEmpty() const { return name.empty(); }

void Product::displayDetails() const {
  std::string text;
  appendDetails(text);
  std::cout << text;
}

void Product::appendDetails(std::string& text) const {
  text += "[Name: ";
  appendOutsideText(text, name);
  text += "][Model: ";
  appendOutsideText(text, model);
  text += "][Price: $";
  appendPrice(text, price);
  text += ']';
}

Product::Read_Result Product::readRecord(std::istream& stream) {
  if (!readWord(stream, name)) {
    return Read_Result::noRecord;
  }
  if (name.size() > kWordCap) {
    return Read_Result::wordTooLong;
  }
  if (!readWord(stream, model)) {
    return Read_Result::cutShort;
  }
  if (model.size() > kWordCap) {
    return Read_Result::wordTooLong;
  }
  // Tell a missing price (end of file) apart from one that is not a number.
  if ((stream >> std::ws).eof()) {
    stream.setstate(std::ios::failbit);
    return Read_Result::cutShort;
  }
  // The float extraction gathers every character of the number it reads, so
  // it reads through a view that ends one character past the cap.
  Limited_Source source(stream.rdbuf(), kWordCap + 1);
  std::istream priceText(&source);
  priceText >> price;
  if (source.isExhausted()) {
    price = 0;
    stream.setstate(std::ios::failbit);
    return Read_Result::wordTooLong;
  }
  if (priceText.fail()) {
    // An out-of-range price would otherwise be left at the float's limit.
    price = 0;
    stream.setstate(std::ios::failbit);
    return Read_Result::badPrice;
  }
  return Read_Result::complete;
}
