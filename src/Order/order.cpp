/*
 * Keeps a customer's order in a fixed array of slots and writes its answers to the stream given at
 * construction. Adding a product also makes its summary line, kept at the slot's own index, so
 * that displaying joins lines made earlier. A slot and its line are filled and emptied together.
 * The product count is a running figure: createOrder zeroes it, adding and displaying raise it,
 * deleting lowers it.
 */
#include "Order/order.h"

#include <ostream>
#include <utility>

#include "Receipt/receipt.h"
#include "Text/visible_text.h"

void Customer::createCust(std::string n, std::string addr) {
  name = std::move(n);
  address = std::move(addr);
}

void Customer::displayDetails(std::ostream& out, Outside_Text_Writer writeText) const {
  std::string text;
  appendDeliveryDetails(text, name, address, writeText);
  out << text;
}

std::string Customer::getName() const { return name; }

std::string Customer::getAddress() const { return address; }

Order::Order(std::ostream& out, Outside_Text_Writer writeText) : out(&out), writeText(writeText) {}

void Order::createOrder(Customer c) {
  numProducts = 0;
  customer = std::move(c);
}

void Order::add(Product product) {
  if (product.isEmpty()) {
    *out << "You have selected an invalid product.\n";
    return;
  }
  for (int counter = 0; counter < kSlotCount; ++counter) {
    Product& slot = productsList[counter];
    if (slot.isEmpty()) {
      slot = std::move(product);
      std::string& line = summaryLines[counter];
      line.clear();
      // Made from the slot, since `product` has been moved from by now.
      appendSummaryLine(line, counter, slot.getName(), slot.getModel(),
                        slot.getPrice().consoleText(), writeText);
      ++numProducts;
      *out << "Product added.\n";
      return;
    }
  }
}

void Order::del(int number) {
  // The range test comes first, so that a number outside 0..99 never indexes the array.
  if (number >= 0 && number < kSlotCount && !productsList[number].isEmpty()) {
    productsList[number].createProduct("", "", Money());
    summaryLines[number].clear();
    *out << "Product deleted.\n";
    --numProducts;
    return;
  }
  *out << kInvalidProductNumber;
}

// Leaves numProducts as it is; createOrder is what zeroes it.
void Order::clear() {
  for (int counter = 0; counter < kSlotCount; ++counter) {
    productsList[counter].createProduct("", "", Money());
    summaryLines[counter].clear();
  }
}

const Slot_Array& Order::products() const { return productsList; }

Money Order::total() const {
  Money total;
  for (const Product& slot : productsList) {
    if (!slot.isEmpty()) {
      total += slot.getPrice();
    }
  }
  return total;
}

void Order::display() {
  // Put together whole and written at once: one stream insertion instead of
  // several per line, as a full order is a hundred lines; each line was made
  // when its product was added. The text is kept between calls, so that it
  // is not grown anew each time.
  std::string& text = summaryText;
  text.clear();
  appendSummaryHeading(text);
  Money total;
  for (int counter = 0; counter < kSlotCount; ++counter) {
    const Product& slot = productsList[counter];
    if (slot.isEmpty()) {
      continue;
    }
    total += slot.getPrice();
    text += summaryLines[counter];
    // Counts on from what numProducts holds, so the figure is the number of filled slots only when
    // createOrder has zeroed it and nothing was added or deleted since: with 3 filled slots, 0
    // becomes 3.
    ++numProducts;
  }
  appendSummaryFooting(text, numProducts, total.consoleText(), writeText);
  *out << text;
}

void Order::search(const std::string& name) const {
  for (const Product& slot : productsList) {
    if (slot.getName() == name) {
      slot.displayDetails(*out, writeText);
    }
  }
}
