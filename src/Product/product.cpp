#include "Product/product.h"

#include <cstddef>
#include <ostream>
#include <streambuf>
#include <utility>

#include "Text/visible_text.h"

namespace {

bool isDigit(int c) { return c >= '0' && c <= '9'; }

// Takes from `source` the characters of a number that a float extraction in
// the "C" locale takes, in the same order of checks, so that the stream
// stops exactly where it stopped when prices were floats: an optional sign;
// digits, and one decimal point before any exponent; an 'e' or 'E' once a
// digit was seen, with the sign right after it if there is one. Appends
// them to `word`; takes no more than `limit` characters and returns how
// many it took.
std::size_t takeNumberCharacters(std::streambuf& source, std::size_t limit, std::string& word) {
  using Traits = std::streambuf::traits_type;
  std::size_t taken = 0;
  const auto next = [&]() { return taken == limit ? Traits::eof() : source.sgetc(); };
  const auto take = [&](int c) {
    word += static_cast<char>(c);
    source.sbumpc();
    ++taken;
  };
  int c = next();
  if (c == '+' || c == '-') {
    take(c);
    c = next();
  }
  bool foundDigit = false;
  bool foundPoint = false;
  bool foundExponent = false;
  while (c != Traits::eof()) {
    if (isDigit(c)) {
      foundDigit = true;
    } else if (c == '.' && !foundPoint && !foundExponent) {
      foundPoint = true;
    } else if ((c == 'e' || c == 'E') && !foundExponent && foundDigit) {
      foundExponent = true;
      take(c);
      c = next();
      if (c == '+' || c == '-') {
        take(c);
        c = next();
      }
      continue;
    } else {
      break;
    }
    take(c);
    c = next();
  }
  return taken;
}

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

Product::Product() = default;

void Product::createProduct(std::string n, std::string m, Money p) {
  name = std::move(n);
  model = std::move(m);
  price = p;
}

std::string Product::getName() const { return name; }

std::string Product::getModel() const { return model; }

Money Product::getPrice() const { return price; }

bool Product::isEmpty() const { return name.empty(); }

void Product::displayDetails(std::ostream& out, Outside_Text_Writer writeText) const {
  std::string text;
  appendDetails(text, writeText);
  out << text;
}

void Product::appendDetails(std::string& text, Outside_Text_Writer writeText) const {
  appendProductDetails(text, name, model, price.consoleText(), writeText);
}

void appendProductDetails(std::string& text, std::string_view name, std::string_view model,
                          std::string_view priceText, Outside_Text_Writer writeText) {
  text += "[Name: ";
  writeText(text, name);
  text += "][Model: ";
  writeText(text, model);
  text += "][Price: $";
  writeText(text, priceText);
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
  // A number's characters are gathered up to one past the cap, as a word's.
  std::string word;
  if (takeNumberCharacters(*stream.rdbuf(), kWordCap + 1, word) > kWordCap) {
    price = Money();
    stream.setstate(std::ios::failbit);
    return Read_Result::wordTooLong;
  }
  price = Money();
  switch (Money::parse(word, price)) {
    case Money::Parse_Result::exact:
      return Read_Result::complete;
    case Money::Parse_Result::notANumber:
      stream.setstate(std::ios::failbit);
      return Read_Result::badPrice;
    case Money::Parse_Result::tooLarge:
      return Read_Result::priceTooLarge;
    case Money::Parse_Result::tooFine:
      return Read_Result::priceTooFine;
  }
  return Read_Result::badPrice;
}
