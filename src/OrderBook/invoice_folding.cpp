/*
 * Reuses one Book_Invoice for all rows: a row with a new number first hands the invoice before it
 * to the callback. The last invoice has no row after it, so the caller must call finish() once its
 * rows end.
 */
#include "OrderBook/invoice_folding.h"

#include <utility>

Invoice_Folding::Invoice_Folding(std::function<void(const Book_Invoice&)> visit)
    : visit(std::move(visit)) {}

Book_Invoice* Invoice_Folding::row(int invoice) {
  if (collecting && current.invoice == invoice) {
    return nullptr;
  }
  finish();
  collecting = true;
  current.invoice = invoice;
  current.order.lines.clear();
  current.linesLeftOut = 0;
  return &current;
}

void Invoice_Folding::addLine(Book_Line line) {
  if (current.order.lines.size() >= kShownLines) {
    ++current.linesLeftOut;
    return;
  }
  cut(line.product);
  cut(line.model);
  cut(line.priceText);
  current.order.lines.push_back(std::move(line));
}

void Invoice_Folding::cut(std::string& text) {
  if (text.size() > kShownTextBytes) {
    text.resize(kShownTextBytes);
    text.shrink_to_fit();
    text += "...";
  }
}

void Invoice_Folding::finish() {
  if (collecting) {
    // Cut only here, because the caller fills these texts in through the pointer after row() has
    // returned.
    for (std::string* text : {&current.time, &current.order.customerName, &current.order.address,
                              &current.order.totalText, &current.order.till}) {
      cut(*text);
    }
    visit(current);
    current.order.lines.clear();
    collecting = false;
  }
}
