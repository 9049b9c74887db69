// Fuzzes the whole console dialogue on arbitrary input bytes, in process:
// each run hands a new shop a string stream to read and one to write, a small
// fixed catalogue, the test account (test_account.h), and a sleep and a
// failed-login report that only record. Every run must end, and its output
// must hold its own invariants (see checkTranscript); every refusal is
// reported once and waited out once, with the refusal already on the screen.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "Account/shop_account.h"
#include "FixedMain/web_shop.h"
#include "fuzz_check.h"
#include "test_account.h"

namespace {

constexpr char kRefusal[] = "The username and/or password you have provided is invalid.\n\n";

// Slots 0 to 2; the third price is large enough to print in exponent form.
constexpr char kCatalogue[] =
    "Desk_Lamp LX-200 19.99\n"
    "Office_Chair OC-5 149\n"
    "Office_Building HQ-1 1e6\n";

std::optional<Shop_Account> account;
Slot_Array catalogue;

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The number of times the account's user name and password appear as two
// whole lines in `input`. Every login takes one such pair of its own, so no
// run can log in more often than this.
int credentialPairs(const std::string& input) {
  int pairs = 0;
  const std::string login = std::string(kTestUser) + "\n" + kTestPassword;
  for (std::size_t at = input.find(login); at != std::string::npos;
       at = input.find(login, at + 1)) {
    const std::size_t end = at + login.size();
    if (end == input.size() || input[end] == '\n') {
      ++pairs;
    }
  }
  return pairs;
}

// The transcript must start with the welcome; invoice numbers count up from
// 1000 without a gap; every "Number of Products: N" equals the "[Number: "
// lines of its own summary; and there are no more logins than credentials.
// The number of times `part` appears in `text`.
int countOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

void checkTranscript(const std::string& input, const std::string& transcript) {
  fuzzCheck(startsWith(transcript, "Welcome to my Web Shop\n"),
            "the output does not start with the welcome");
  std::istringstream lines(transcript);
  std::string line;
  int nextInvoice = 1000;
  int logins = 0;
  int summaryLines = -1;  // -1 outside an order summary
  while (std::getline(lines, line)) {
    if (line == "Here is the summary of your order") {
      summaryLines = 0;
    } else if (summaryLines >= 0 && startsWith(line, "[Number: ")) {
      ++summaryLines;
    } else if (startsWith(line, "Number of Products: ")) {
      fuzzCheck(summaryLines >= 0, "a product count outside an order summary");
      fuzzCheck(line == "Number of Products: " + std::to_string(summaryLines),
                "the product count differs from the lines of its summary");
      summaryLines = -1;
    } else if (startsWith(line, "Invoice Number: ")) {
      fuzzCheck(line == "Invoice Number: " + std::to_string(nextInvoice),
                "an invoice number out of order");
      ++nextInvoice;
    }
    // Input is not echoed, so a login puts its prompts on one line; a
    // customer's name or address is only ever printed behind a label.
    if (startsWith(line, "Username > Password > Kindly provide your name for identification > ")) {
      ++logins;
    }
  }
  fuzzCheck(logins <= credentialPairs(input), "logged in without the account's credentials");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // The test account: the seeds (the corpus here and the session
  // transcripts) type its user name and password, so that they log in;
  // sha512-crypt at its fewest rounds, the cheapest method the shop takes.
  // The failed-login delay is the default, waited out by a sleep that only
  // records it.
  std::istringstream settings(std::string("shopUsername = ") + kTestUser +
                              "\nshopPasswordHash = " + kTestPasswordHash + "\n");
  account = Shop_Account::read(settings, kSettingsFile, std::cerr);
  fuzzCheck(account.has_value(), "the fuzz account is not accepted");
  fuzzCheck(account->failedLoginDelay() > 0, "the fuzz account waits after no refusal");
  std::istringstream file(kCatalogue);
  std::ostringstream diagnostics;
  readCatalogue(file, catalogue, diagnostics);
  fuzzCheck(diagnostics.str().empty(), "the fuzz catalogue does not load cleanly");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::istringstream keyboard(input);
  std::ostringstream screen;
  std::ostringstream faults;
  int reports = 0;
  int sleeps = 0;
  const auto sleep = [&](std::chrono::seconds time) {
    fuzzCheck(time == std::chrono::seconds(account->failedLoginDelay()),
              "a wait that is not the failed-login delay");
    fuzzCheck(endsWith(screen.str(), kRefusal), "a wait without the refusal last on the screen");
    ++sleeps;
  };
  const auto report = [&](const std::string& username, bool accountName) {
    fuzzCheck(accountName == (username == kTestUser),
              "a failed login reported with the wrong kind of user name");
    ++reports;
  };
  {
    Web_Shop shop(*account, Shop_World{Console_Streams{keyboard, screen}, [] { return catalogue; },
                                       sleep, report, Fault_Log(faults)});
    shop.runShop();
  }
  const std::string transcript = screen.str();
  checkTranscript(input, transcript);
  // A refusal answers the password on the line of the prompts, which begins
  // with no customer's text: what the customer typed is only ever printed
  // behind a label, and one line of it holds no line break.
  const int refusals = countOf(transcript, std::string("\nUsername > Password > ") + kRefusal);
  fuzzCheck(reports == refusals, "a refusal not reported once");
  fuzzCheck(sleeps == refusals, "a refusal not waited out once");
  fuzzCheck(faults.str().empty(), "a fault reported by a shop without a book");
  return 0;
}
