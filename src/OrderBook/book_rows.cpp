#include "OrderBook/book_rows.h"

#include <utility>

bool checkBookVersion(const std::string& name, int version, int current, std::string& reason) {
  if (version == current) {
    return true;
  }
  if (version > current) {
    reason = name + ": holds an order book of schema version " + std::to_string(version) +
             ", written by a newer webshop; this one reads version " + std::to_string(current);
  } else {
    reason = name + ": holds an order book of unknown schema version " + std::to_string(version);
  }
  return false;
}

Invoice_Folding::Invoice_Folding(const std::function<void(const Book_Invoice&)>& visit)
    : visit(visit) {}

Book_Invoice* Invoice_Folding::row(int invoice) {
  if (collecting && current.invoice == invoice) {
    return nullptr;
  }
  finish();
  collecting = true;
  current.invoice = invoice;
  current.order.lines.clear();
  return &current;
}

void Invoice_Folding::addLine(Book_Line line) { current.order.lines.push_back(std::move(line)); }

void Invoice_Folding::finish() {
  if (collecting) {
    visit(current);
    current.order.lines.clear();
    collecting = false;
  }
}
