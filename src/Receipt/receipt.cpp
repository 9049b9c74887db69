/*
 * Builds the checkout text by appending to the caller's string without clearing it, so the pieces
 * stand in call order. Stored texts such as names, addresses and prices go through `writeText`,
 * while fixed labels and integers are added directly. appendCheckoutText runs the smaller
 * functions in turn over one Receipt.
 */
#include "Receipt/receipt.h"

#include "Product/product.h"
#include "Text/number_text.h"

void appendDeliveryDetails(std::string& text, std::string_view name, std::string_view address,
                           Outside_Text_Writer writeText) {
  text += "Reciever Name > ";
  writeText(text, name);
  text += "\nDelivery Address > ";
  writeText(text, address);
  text += '\n';
}

void appendSummaryHeading(std::string& text) { text += "Here is the summary of your order\n\n"; }

void appendSummaryLine(std::string& text, int slot, std::string_view product,
                       std::string_view model, std::string_view priceText,
                       Outside_Text_Writer writeText) {
  text += "[Number: ";
  appendInteger(text, slot);
  text += ']';
  appendProductDetails(text, product, model, priceText, writeText);
  text += '\n';
}

void appendSummaryFooting(std::string& text, int count, std::string_view totalText,
                          Outside_Text_Writer writeText) {
  // The last product line has ended its own line, so this break leaves a blank one.
  text += "\nNumber of Products: ";
  appendInteger(text, count);
  text += "\nTotal to Pay: ";
  writeText(text, totalText);
  text += '\n';
}

void appendCheckoutText(std::string& text, const Receipt& receipt, int invoice,
                        Outside_Text_Writer writeText) {
  text += "Order Summary Information\n";
  appendSummaryHeading(text);
  for (const Receipt_Line& line : receipt.lines) {
    // Prints the stored slot, not the position: lines in slots 0 and 4 keep those numbers, with a
    // count of 2.
    appendSummaryLine(text, line.slot, line.product, line.model, line.priceText, writeText);
  }
  appendSummaryFooting(text, static_cast<int>(receipt.lines.size()), receipt.totalText, writeText);
  text += "Delivery Information\n";
  appendDeliveryDetails(text, receipt.customerName, receipt.address, writeText);
  text += "\nInvoice Number: ";
  appendInteger(text, invoice);
  text += '\n';
}
