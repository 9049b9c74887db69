/*
 * Finds the account name that a credit note is issued under, and issues the note: the reason is
 * checked, the book opened, the request filled and passed to it, and the recorded note printed. A
 * refusal on the way goes to `say` and ends with status 1.
 */
#include "orders_credit.h"

#include <pwd.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "BookOpener/book_opener.h"
#include "Reports/order_report.h"

std::string operatingSystemAccount() {
  const uid_t user = getuid();
  // getpwuid_r's buffer: a line of the password file is far shorter.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user with no entry also gives 0, but leaves `found` null, so both are tested.
  if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && *found->pw_name != '\0') {
    return found->pw_name;
  }
  return "uid " + std::to_string(user);
}

int issueCreditNote(const Orders_Command& command, const std::string& setting,
                    const std::string& account, std::ostream& out,
                    const std::function<void(const std::string&)>& say) {
  constexpr int kRefused = 1;
  std::string why;
  if (!checkCreditReason(command.reason, why)) {
    say(why);
    return kRefused;
  }
  Book_Result<std::unique_ptr<Credit_Note_Book>> book = openCreditNoteBook(setting);
  if (!book.ok()) {
    say(book.message());
    return kRefused;
  }
  Credit_Request request;
  request.invoice = command.invoice;
  request.slots = command.slots;
  request.reason = command.reason;
  request.issuedBy = account;
  const Book_Result<Credit_Note> issued = book.value()->issue(request);
  if (!issued.ok()) {
    say(issued.message());
    return kRefused;
  }
  std::string text;
  appendCreditNoteText(text, issued.value());
  // The flush makes a failed write, such as on a full disk, show in `out` before it is tested.
  out << text << std::flush;
  if (!out) {
    say("the credit note " + std::to_string(issued.value().number) +
        " was recorded, but cannot be written to the output");
    return kRefused;
  }
  return 0;
}
