// Fuzzes the whole console dialogue on arbitrary input bytes, in process:
// each run hands a new shop a string stream to read and one to write, a small
// fixed catalogue, the test account (test_account.h) with a password check
// that computes no hash, and a sleep and a failed-login report that only
// record. Every run must end, and its output
// must hold its own invariants (see checkTranscript); every refusal is
// reported once and waited out once, with the refusal already on the screen.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>

#include "Account/password_hash.h"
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

// The account's check without its hash: the test password is the one that
// matches the test hash (LLVMFuzzerInitialize makes sure by the hash
// itself). A hash computation took three quarters of a run's time, and
// fuzzing the hash method is not this target's work.
bool matchesTestHash(const std::string& password, const std::string& hash) {
  return hash == kTestPasswordHash && password == kTestPassword;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The number of times `part` appears in `text`.
int countOf(std::string_view text, std::string_view part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The number of times the account's user name and password appear as two
// whole lines in `input`. Every login takes one such pair of its own, so no
// run can log in more often than this.
int credentialPairs(std::string_view input) {
  static const std::string login = std::string(kTestUser) + "\n" + kTestPassword;
  int pairs = 0;
  for (std::size_t at = input.find(login); at != std::string_view::npos;
       at = input.find(login, at + 1)) {
    const std::size_t end = at + login.size();
    if (end == input.size() || input[end] == '\n') {
      ++pairs;
    }
  }
  return pairs;
}

// True when `line` is `label` followed by the decimal digits of `number`.
bool isLabelledNumber(std::string_view line, std::string_view label, int number) {
  char digits[16];
  const auto written = std::to_chars(digits, digits + sizeof digits, number);
  return startsWith(line, label) &&
         line.substr(label.size()) == std::string_view(digits, written.ptr - digits);
}

// The transcript must start with the welcome; invoice numbers count up from
// 1000 without a gap; every "Number of Products: N" equals the "[Number: "
// lines of its own summary; and there are no more logins than credentials.
// Read in place, line by line: this runs after every run, and copying each
// line took more of a run's time than the shop itself.
void checkTranscript(std::string_view input, std::string_view transcript) {
  constexpr std::string_view kProductCount = "Number of Products: ";
  constexpr std::string_view kInvoiceNumber = "Invoice Number: ";
  fuzzCheck(startsWith(transcript, "Welcome to my Web Shop\n"),
            "the output does not start with the welcome");
  int nextInvoice = 1000;
  int logins = 0;
  int summaryLines = -1;  // -1 outside an order summary
  for (std::size_t start = 0; start < transcript.size();) {
    const std::size_t end = std::min(transcript.find('\n', start), transcript.size());
    const std::string_view line = transcript.substr(start, end - start);
    start = end + 1;
    if (line == "Here is the summary of your order") {
      summaryLines = 0;
    } else if (summaryLines >= 0 && startsWith(line, "[Number: ")) {
      ++summaryLines;
    } else if (startsWith(line, kProductCount)) {
      fuzzCheck(summaryLines >= 0, "a product count outside an order summary");
      fuzzCheck(isLabelledNumber(line, kProductCount, summaryLines),
                "the product count differs from the lines of its summary");
      summaryLines = -1;
    } else if (startsWith(line, kInvoiceNumber)) {
      fuzzCheck(isLabelledNumber(line, kInvoiceNumber, nextInvoice),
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

// The shop's screen: what it writes, kept in one string that the checks
// read in place (an ostringstream hands out copies only).
class Screen_Buffer : public std::streambuf {
 public:
  std::string_view text() const { return written; }

 protected:
  int_type overflow(int_type character) override {
    if (!traits_type::eq_int_type(character, traits_type::eof())) {
      written.push_back(traits_type::to_char_type(character));
    }
    return traits_type::not_eof(character);
  }
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    written.append(bytes, static_cast<std::size_t>(count));
    return count;
  }

 private:
  std::string written;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // The test account: the seeds (the corpus here and the session
  // transcripts) type its user name and password, so that they log in;
  // its hash is checked by matchesTestHash, which agrees with the hash
  // itself on the test password, on another and on the test password with
  // more after a NUL byte. The failed-login delay is the default, waited
  // out by a sleep that only records it.
  using namespace std::string_literals;
  for (const std::string& password : {std::string(kTestPassword), "136"s, kTestPassword + "\0x"s}) {
    fuzzCheck(
        matchesHash(password, kTestPasswordHash) == matchesTestHash(password, kTestPasswordHash),
        "the fuzz password check differs from the hash's");
  }
  std::istringstream settings(std::string("shopUsername = ") + kTestUser +
                              "\nshopPasswordHash = " + kTestPasswordHash + "\n");
  account = Shop_Account::read(settings, kSettingsFile, std::cerr, matchesTestHash);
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
  Screen_Buffer shown;
  std::ostream screen(&shown);
  std::ostringstream faults;
  int reports = 0;
  int sleeps = 0;
  const auto sleep = [&](std::chrono::seconds time) {
    fuzzCheck(time == std::chrono::seconds(account->failedLoginDelay()),
              "a wait that is not the failed-login delay");
    fuzzCheck(endsWith(shown.text(), kRefusal), "a wait without the refusal last on the screen");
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
  const std::string_view transcript = shown.text();
  checkTranscript(input, transcript);
  // A refusal answers the password on the line of the prompts, which begins
  // with no customer's text: what the customer typed is only ever printed
  // behind a label, and one line of it holds no line break.
  static const std::string refusal = std::string("\nUsername > Password > ") + kRefusal;
  const int refusals = countOf(transcript, refusal);
  fuzzCheck(reports == refusals, "a refusal not reported once");
  fuzzCheck(sleeps == refusals, "a refusal not waited out once");
  fuzzCheck(faults.str().empty(), "a fault reported by a shop without a book");
  return 0;
}
