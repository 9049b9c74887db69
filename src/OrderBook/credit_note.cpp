#include "OrderBook/credit_note.h"

#include <algorithm>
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

bool chooseLinesToTakeBack(const Credit_Request& request, const std::vector<Creditable_Line>& lines,
                           bool creditedWithoutLines, Credit_Note& note, std::string& why) {
  const std::string invoiceName = "invoice " + std::to_string(request.invoice);
  std::vector<int> slots = request.slots;
  std::sort(slots.begin(), slots.end());
  slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
  note.lines.clear();
  for (const int slot : slots) {
    const auto line = std::find_if(lines.begin(), lines.end(), [slot](const Creditable_Line& held) {
      return held.line.slot == slot;
    });
    if (line == lines.end()) {
      why = invoiceName + " has no line in slot " + std::to_string(slot);
      return false;
    }
    if (line->takenBackBy != 0) {
      why = "slot " + std::to_string(slot) + " of " + invoiceName +
            " was taken back already, by credit note " + std::to_string(line->takenBackBy);
      return false;
    }
    note.lines.push_back(line->line);
  }
  if (slots.empty()) {
    for (const Creditable_Line& line : lines) {
      if (line.takenBackBy == 0) {
        note.lines.push_back(line.line);
      }
    }
    // An invoice without lines is wholly credited by any credit note.
    if (lines.empty() ? creditedWithoutLines : note.lines.empty()) {
      why = invoiceName + " is wholly credited already";
      return false;
    }
  }
  note.amount = Money();
  for (const Receipt_Line& line : note.lines) {
    if (!note.amount.add(line.price)) {
      why = "the lines of " + invoiceName + " add up to more than an amount can hold";
      return false;
    }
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
