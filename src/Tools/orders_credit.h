// webshop-orders credit: the owner's credit note for a sale, recorded in
// the book and printed as the checkout prints an invoice.
#ifndef WEBSHOP_TOOLS_ORDERS_CREDIT_H
#define WEBSHOP_TOOLS_ORDERS_CREDIT_H

#include <functional>
#include <ostream>
#include <string>

#include "Reports/orders_command_line.h"

// The operating-system account this program runs as: its user name, or its
// user id when the system names none.
std::string operatingSystemAccount();

// Records the credit note that `command` asks for in the book that
// `setting` names, issued by `account`, and prints it to `out`. Every
// refusal (a reason that is empty, too long or not printable, a book this
// account may not write, and the book's own) goes to `say` in one line.
// Returns the program's status: 0, or 1 when nothing was recorded.
int issueCreditNote(const Orders_Command& command, const std::string& setting,
                    const std::string& account, std::ostream& out,
                    const std::function<void(const std::string&)>& say);

#endif  // WEBSHOP_TOOLS_ORDERS_CREDIT_H
