// Fuzzes the whole console dialogue on arbitrary standard-input bytes, in
// process: std::cin and std::cout are put on string buffers for each run of
// the shop. The catalogue is a small fixed products.dat in a folder of its
// own, and the account's hash is a sha512-crypt one at its fewest rounds,
// cheap enough to check thousands of times a second. Every run must end, and its output must hold
// its own invariants (see checkTranscript).
#include <syslog.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "Account/shop_account.h"
#include "FixedMain/web_shop.h"
#include "fuzz_check.h"

namespace {

// demo / 428, the sample account, so that session inputs log in as seeds;
// sha512-crypt at its fewest rounds, the cheapest method the shop takes;
// refused logins answer at once.
constexpr char kSettings[] =
    "shopUsername = demo\n"
    "shopPasswordHash = "
    "$6$rounds=1000$webshop$dEdHM9Dv9PH0sxO.iQz5gxW/"
    "hlGii5gBQr6aYWF96MdIxVeomsuNSFitgXR94EaivX35pXoDMahZqSr9nsGnf/\n"
    "failedLoginDelay = 0\n";
constexpr char kLogin[] = "demo\n428";

// Slots 0 to 2; the third price is large enough to print in exponent form.
constexpr char kCatalogue[] =
    "Desk_Lamp LX-200 19.99\n"
    "Office_Chair OC-5 149\n"
    "Office_Building HQ-1 1e6\n";

std::optional<Shop_Account> account;
std::filesystem::path workFolder;

void removeWorkFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(workFolder, ignored);
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The number of times the account's user name and password appear as two
// whole lines in `input`. Every login takes one such pair of its own, so no
// run can log in more often than this.
int credentialPairs(const std::string& input) {
  int pairs = 0;
  const std::string login = kLogin;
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
  // Every refused login is reported at level notice; the fuzzer's many
  // thousands stay out of the system log.
  setlogmask(LOG_MASK(LOG_EMERG));
  std::istringstream settings(kSettings);
  account = Shop_Account::read(settings, kSettingsFile, std::cerr);
  fuzzCheck(account.has_value(), "the fuzz account is not accepted");

  std::string folder = (std::filesystem::temp_directory_path() / "webshop-fuzz-XXXXXX").string();
  fuzzCheck(mkdtemp(folder.data()) != nullptr, "cannot make a working folder");
  workFolder = folder;
  fuzzCheck(std::atexit(removeWorkFolder) == 0, "cannot arrange to remove the working folder");
  std::ofstream(workFolder / kCatalogueFile) << kCatalogue;
  std::filesystem::current_path(workFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::istringstream keyboard(input);
  std::ostringstream screen;
  std::streambuf* const previousInput = std::cin.rdbuf(keyboard.rdbuf());
  std::streambuf* const previousOutput = std::cout.rdbuf(screen.rdbuf());
  {
    Web_Shop shop(*account);
    shop.runShop();
  }
  std::cin.rdbuf(previousInput);
  std::cout.rdbuf(previousOutput);
  std::cin.clear();
  checkTranscript(input, screen.str());
  return 0;
}
