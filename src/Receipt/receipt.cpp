#include "Receipt/receipt.h"

#include "Text/number_text.h"

void appendDeliveryDetails(std::string& text, std::string_view name, std::string_view address,
                           Outside_Text_Writer writeText) {
  text += "Reciever Name > ";
  writeText(text, name);
  text += "\nDelivery Address > ";
  writeText(text, address);
  text += '\n';
}

void appendCheckoutText(std::string& text, const Receipt& receipt, int invoice,
                        Outside_Text_Writer writeText) {
  text += "Order Summary Information\nHere is the summary of your order\n\n";
  for (const Receipt_Line& line : receipt.lines) {
    text += "[Number: ";
    appendInteger(text, line.slot);
    text += "][Name: ";
    writeText(text, line.product);
    text += "][Model: ";
    writeText(text, line.model);
    text += "][Price: $";
    writeText(text, line.priceText);
    text += "]\n";
  }
  text += "\nNumber of Products: ";
  appendInteger(text, static_cast<int>(receipt.lines.size()));
  text += "\nTotal to Pay: ";
  writeText(text, receipt.totalText);
  text += "\nDelivery Information\n";
  appendDeliveryDetails(text, receipt.customerName, receipt.address, writeText);
  text += "\nInvoice Number: ";
  appendInteger(text, invoice);
  text += '\n';
}
