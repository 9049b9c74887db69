#include "OrderBook/credit_note.h"

#include <utility>

#include "OrderBook/invoice_folding.h"
#include "Text/visible_text.h"

bool checkCreditReason(const std::string& reason, std::string& why) {
  if (reason.find_first_not_of(' ') == std::string::npos) {
    why = "a credit note needs a reason (--reason TEXT): it is empty";
    return false;
  }
  if (reason.size() > kMostReasonBytes) {
    why = "the reason is " + std::to_string(reason.size()) + " bytes long; a reason holds " +
          std::to_string(kMostReasonBytes) + " at most";
    return false;
  }
  // visible() escapes exactly what cannot be shown as it is.
  if (visible(reason) != reason) {
    why = "the reason holds a control character or bytes that are not UTF-8: '" +
          quoteForDiagnostic(reason) + "'; it must be printable text";
    return false;
  }
  return true;
}

Credit_Note_Folding::Credit_Note_Folding(std::function<void(const Credit_Note&)> visit)
    : visit(std::move(visit)) {}

Credit_Note* Credit_Note_Folding::row(int number) {
  if (collecting && current.number == number) {
    return nullptr;
  }
  finish();
  collecting = true;
  current = Credit_Note();
  current.number = number;
  return &current;
}

void Credit_Note_Folding::addLine(Receipt_Line line) {
  // A note takes back lines of one invoice, which a reader holds at most
  // kShownLines of.
  if (current.lines.size() >= kShownLines) {
    return;
  }
  Invoice_Folding::cut(line.product);
  Invoice_Folding::cut(line.model);
  Invoice_Folding::cut(line.priceText);
  current.lines.push_back(std::move(line));
}

void Credit_Note_Folding::finish() {
  if (collecting) {
    for (std::string* text : {&current.time, &current.issuedBy, &current.role, &current.reason,
                              &current.till, &current.customerName, &current.address}) {
      Invoice_Folding::cut(*text);
    }
    visit(current);
    collecting = false;
  }
}
