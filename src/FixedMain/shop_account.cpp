/*
 * Turns the text of a settings file into a Shop_Account and answers login attempts against it.
 * Loading opens the file and hands the stream to the parser, which collects the values in one pass
 * and then checks what can only be judged once every line is known: missing keys, the hash and the
 * timeout. The first fault ends the parse with one message and no account, so a caller never holds
 * a half-filled one. Login checks rely on the hash having passed isCompleteHash here.
 */
#include "FixedMain/shop_account.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "FixedMain/password_hash.h"

namespace {

constexpr char kUsernameKey[] = "shopUsername";
constexpr char kPasswordHashKey[] = "shopPasswordHash";
constexpr char kOrderBookKey[] = "orderBook";
constexpr char kOrderBookTimeoutKey[] = "orderBookTimeout";
constexpr char kKeyList[] =
    "the keys are shopUsername and shopPasswordHash, and optionally orderBook and "
    "orderBookTimeout";
// A day: longer than any shop waits for another.
constexpr int kMaxBookTimeoutSeconds = 86400;
// '\r' is among the blanks so that a file with CRLF line ends does not leave one at the end of
// each value; '\n' is not needed, as getline removes it.
constexpr char kBlanks[] = " \t\r\f\v";

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) {
    return "";
  }
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Reads a whole number of seconds from 0 to kMaxBookTimeoutSeconds.
bool readSeconds(const std::string& text, int& seconds) {
  // Five characters are enough for 86400 and keep std::stoi far from overflow. A sign or inner
  // blank is refused, "00030" reads as 30, and "99999" gets past here but fails the range check
  // below.
  if (text.empty() || text.size() > 5 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  seconds = std::stoi(text);
  return seconds <= kMaxBookTimeoutSeconds;
}

}  // namespace

std::optional<Shop_Account> Shop_Account::read(std::istream& settings, const std::string& fileName,
                                               std::ostream& diagnostics) {
  Shop_Account account;
  bool haveUsername = false;
  bool haveHash = false;
  bool haveBook = false;
  bool haveTimeout = false;
  std::string timeoutText;
  int timeoutLine = 0;
  int hashLine = 0;
  std::string line;
  for (int lineNumber = 1; std::getline(settings, line); ++lineNumber) {
    const std::string content = trimmed(line);
    // Only a '#' that begins the line marks a comment; one further along stays part of the value.
    if (content.empty() || content[0] == '#') {
      continue;
    }
    // Values are never echoed: a misplaced password must not reach the screen.
    const std::string where = fileName + ":" + std::to_string(lineNumber) + ": ";
    // The first '=' splits the line, so a value may hold more of them: "shopUsername = a=b" gives
    // the value "a=b".
    const std::size_t equals = content.find('=');
    const std::string key = trimmed(content.substr(0, equals));
    const std::string value =
        equals == std::string::npos ? "" : trimmed(content.substr(equals + 1));
    if (equals == std::string::npos || key.empty() || value.empty()) {
      diagnostics << where << "expected a line of the form 'key = value'; " << kKeyList << '\n';
      return std::nullopt;
    }
    bool* seen = nullptr;
    std::string* field = nullptr;
    if (key == kUsernameKey) {
      seen = &haveUsername;
      field = &account.shopUsername;
    } else if (key == kPasswordHashKey) {
      seen = &haveHash;
      field = &account.shopPasswordHash;
      hashLine = lineNumber;
    } else if (key == kOrderBookKey) {
      seen = &haveBook;
      field = &account.orderBookSetting;
    } else if (key == kOrderBookTimeoutKey) {
      seen = &haveTimeout;
      field = &timeoutText;
      timeoutLine = lineNumber;
    } else {
      diagnostics << where << "unknown key '" << key << "'; " << kKeyList << '\n';
      return std::nullopt;
    }
    // Checked before the assignment below; `seen` and `field` are both set here, because an
    // unknown key has already returned.
    if (*seen) {
      diagnostics << where << key << " is set twice; keep one of the two lines\n";
      return std::nullopt;
    }
    *seen = true;
    *field = value;
  }
  // getline ends the loop on a read error as well as at the end of the file. Testing this first
  // keeps a failed read from being reported as a missing key.
  if (settings.bad()) {
    diagnostics << fileName << ": cannot be read; make it a readable text file\n";
    return std::nullopt;
  }
  if (!haveUsername) {
    diagnostics << fileName << ": " << kUsernameKey << " is missing; add a line '" << kUsernameKey
                << " = <user name>'\n";
    return std::nullopt;
  }
  if (!haveHash) {
    diagnostics << fileName << ": " << kPasswordHashKey
                << " is missing; add the line that webshop-passwd prints\n";
    return std::nullopt;
  }
  if (!isCompleteHash(account.shopPasswordHash)) {
    diagnostics
        << fileName << ":" << hashLine << ": " << kPasswordHashKey
        << " is not a complete password hash this system can check; replace the line with the one "
           "webshop-passwd prints\n";
    return std::nullopt;
  }
  // Without the key, the default from the class stays in place.
  if (haveTimeout && !readSeconds(timeoutText, account.orderBookTimeoutSeconds)) {
    diagnostics << fileName << ":" << timeoutLine << ": " << kOrderBookTimeoutKey
                << " must be a whole number of seconds from 0 to " << kMaxBookTimeoutSeconds
                << '\n';
    return std::nullopt;
  }
  return account;
}

std::optional<Shop_Account> Shop_Account::load(const std::string& path, std::ostream& diagnostics) {
  std::ifstream settings(path);
  if (!settings) {
    diagnostics << path << ": cannot be read (" << std::strerror(errno)
                << "); create it with the lines " << kUsernameKey << " = <user name> and the "
                << kPasswordHashKey << " line that webshop-passwd prints\n";
    return std::nullopt;
  }
  return read(settings, path, diagnostics);
}

bool Shop_Account::admits(const std::string& username, const std::string& password) const {
  // The hash is computed before the names are compared; with the operands of && swapped and the
  // call inlined, a wrong user name would skip it and answer sooner.
  const bool passwordMatches = matchesHash(password, shopPasswordHash);
  return passwordMatches && username == shopUsername;
}

const std::string& Shop_Account::orderBook() const { return orderBookSetting; }

int Shop_Account::orderBookTimeout() const { return orderBookTimeoutSeconds; }
