// webshop-orders restore: a backup put in the book's place, and what that
// did told in a few lines.
#ifndef WEBSHOP_TOOLS_RESTORE_COMMAND_H
#define WEBSHOP_TOOLS_RESTORE_COMMAND_H

#include <iosfwd>
#include <optional>
#include <string>

#include "BookOpener/book_opener.h"

// Restores `backup` into the book that `setting` names; on success writes
// what it did to `out` and returns 0, otherwise returns 1 with the reason
// handed to `say`.
int runRestore(const std::string& setting, const std::string& backup,
               std::optional<int> nextInvoice, std::ostream& out,
               void (*say)(const std::string& message));

// The lines that tell what a restore of `backup` into `book` did.
std::string restoreReport(const std::string& book, const std::string& backup,
                          const Restore_Summary& summary);

#endif  // WEBSHOP_TOOLS_RESTORE_COMMAND_H
