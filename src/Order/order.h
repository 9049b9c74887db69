// Customer and Order: who is buying and what, with the order's console forms.
#ifndef WEBSHOP_ORDER_ORDER_H
#define WEBSHOP_ORDER_ORDER_H

#include <array>
#include <ostream>
#include <string>

#include "Money/money.h"
#include "Product/product.h"
#include "Text/visible_text.h"

// The answer to a slot number that names no product of the order.
inline constexpr char kInvalidProductNumber[] = "You have provided an invalid product number.\n";

class Customer {
 public:
  // Stores the name and shipping address given at login.
  void createCust(std::string n, std::string addr);

  // Writes "Reciever Name > n\n" then "Delivery Address > addr\n" to `out`,
  // the two texts as `writeText` writes them (consoleTextWriter for a console).
  void displayDetails(std::ostream& out, Outside_Text_Writer writeText) const;

  std::string getName() const;
  std::string getAddress() const;

 private:
  std::string name;
  std::string address;
};

// The products one customer is buying, in 100 slots; a slot with an empty
// name is free. Filled slots need not be contiguous.
class Order {
 public:
  // An empty order that writes its answers and summaries to `out` (not
  // owned; it must outlive the order), names and models as `writeText`
  // writes them (consoleTextWriter for a console).
  Order(std::ostream& out, Outside_Text_Writer writeText);

  // Sets the order's customer and zeroes the product count; the slots stay as
  // they are. Called at the start of every menu cycle, so the count that
  // add, del and display keep covers that one cycle's command.
  void createOrder(Customer c);

  // Copies `product` into the lowest free slot and writes "Product added.".
  // A product with an empty name is refused with a message; a full order
  // changes nothing and writes nothing.
  void add(Product product);

  // Empties slot `number` and writes "Product deleted."; a number outside
  // 0..99 or an empty slot gets a message and changes nothing.
  void del(int number);

  // Empties every slot, so the next visit starts with nothing ordered.
  void clear();

  // Writes the summary: a numbered line per filled slot, the count of
  // products and the total to pay.
  void display();

  // The slots, filled and free, for whoever records the order.
  const Slot_Array& products() const;

  // The exact sum of the filled slots' prices, as the summary's "Total to
  // Pay" shows it.
  Money total() const;

  // Writes the details of every slot whose name equals `name` exactly,
  // one after another with no separator.
  void search(const std::string& name) const;

 private:
  std::ostream* out;
  Outside_Text_Writer writeText;
  Customer customer;
  Slot_Array productsList;
  // The summary's line of each filled slot ("[Number: k][Name: ...]...\n"),
  // empty for a free slot.
  std::array<std::string, kSlotCount> summaryLines;
  // The last summary written; only its capacity is carried over.
  std::string summaryText;
  int numProducts = 0;
};

#endif  // WEBSHOP_ORDER_ORDER_H
