#include "Product/product.h"

#include <iostream>
#include <utility>

#include "Product/number_text.h"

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
  text += name;
  text += "][Model: ";
  text += model;
  text += "][Price: $";
  appendPrice(text, price);
  text += ']';
}

Product::Read_Result Product::readRecord(std::istream& stream) {
  if (!(stream >> name)) {
    return Read_Result::noRecord;
  }
  if (!(stream >> model)) {
    return Read_Result::cutShort;
  }
  // Tell a missing price (end of file) apart from one that is not a number.
  if ((stream >> std::ws).eof()) {
    stream.setstate(std::ios::failbit);
    return Read_Result::cutShort;
  }
  if (!(stream >> price)) {
    // An out-of-range price would otherwise be left at the float's limit.
    price = 0;
    return Read_Result::badPrice;
  }
  return Read_Result::complete;
}
