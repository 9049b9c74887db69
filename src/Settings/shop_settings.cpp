#include "Settings/shop_settings.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <sstream>

#include "Text/bounded_line.h"
#include "Text/text_file.h"
#include "Text/visible_text.h"

namespace {

constexpr char kUsernameKey[] = "shopUsername";
constexpr char kPasswordHashKey[] = "shopPasswordHash";
constexpr char kFailedLoginDelayKey[] = "failedLoginDelay";
constexpr char kOrderBookKey[] = "orderBook";
constexpr char kOrderBookTimeoutKey[] = "orderBookTimeout";
constexpr char kTillNameKey[] = "tillName";
constexpr char kKeyList[] =
    "the keys are shopUsername and shopPasswordHash, and optionally failedLoginDelay, orderBook, "
    "orderBookTimeout and tillName";
// A day: longer than any shop waits for another.
constexpr int kMaxBookTimeoutSeconds = 86400;
constexpr char kBlanks[] = " \t\r\f\v";

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) {
    return "";
  }
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Whole seconds, digits only, from 0 to `most`.
bool readSeconds(const std::string& text, int most, int& seconds) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || text[0] == '-' || value > most) {
    return false;
  }
  seconds = value;
  return true;
}

// A till's name as the book records it and the reports show it: text that
// needs no escape (printable ASCII, well-formed UTF-8 without controls).
bool isPrintableText(const std::string& text) { return visible(text) == text; }

// The machine's host name, cut to kLongestTillName bytes: the till's name
// when shop.conf gives none. Empty when the system has none to tell.
std::string hostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) {
    return "";
  }
  std::string till(name, strnlen(name, sizeof name - 1));
  till.resize(std::min(till.size(), kLongestTillName));
  return isPrintableText(till) ? till : visible(till).substr(0, kLongestTillName);
}

}  // namespace

bool Shop_Settings::acceptAnyHash(const std::string&) { return true; }

std::optional<Shop_Settings> Shop_Settings::read(std::istream& settings,
                                                 const std::string& fileName,
                                                 std::ostream& diagnostics,
                                                 Hash_Check hashIsUsable) {
  Shop_Settings values;
  bool haveUsername = false;
  bool haveHash = false;
  bool haveDelay = false;
  bool haveBook = false;
  bool haveTimeout = false;
  bool haveTill = false;
  int tillLine = 0;
  std::string timeoutText;
  int timeoutLine = 0;
  int hashLine = 0;
  int delayLine = 0;
  std::string delay;
  std::string line;
  for (int lineNumber = 1;; ++lineNumber) {
    const Line_Read lineRead = readBoundedLine(settings, line);
    if (lineRead == Line_Read::endOfInput) {
      break;
    }
    // Values are never echoed: a misplaced password must not reach the screen.
    const std::string where = fileName + ":" + std::to_string(lineNumber) + ": ";
    if (lineRead == Line_Read::cut) {
      diagnostics << where << "the line is longer than " << kLineCap
                  << " bytes; no setting is that long\n";
      return std::nullopt;
    }
    const std::string content = trimmed(line);
    if (content.empty() || content[0] == '#') {
      continue;
    }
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
      field = &values.username;
    } else if (key == kPasswordHashKey) {
      seen = &haveHash;
      field = &values.passwordHash;
      hashLine = lineNumber;
    } else if (key == kFailedLoginDelayKey) {
      seen = &haveDelay;
      field = &delay;
      delayLine = lineNumber;
    } else if (key == kOrderBookKey) {
      seen = &haveBook;
      field = &values.book;
    } else if (key == kOrderBookTimeoutKey) {
      seen = &haveTimeout;
      field = &timeoutText;
      timeoutLine = lineNumber;
    } else if (key == kTillNameKey) {
      seen = &haveTill;
      field = &values.till;
      tillLine = lineNumber;
    } else {
      diagnostics << where << "unknown key '" << quoteForDiagnostic(key) << "'; " << kKeyList
                  << '\n';
      return std::nullopt;
    }
    if (*seen) {
      diagnostics << where << key << " is set twice; keep one of the two lines\n";
      return std::nullopt;
    }
    *seen = true;
    *field = value;
  }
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
  if (haveDelay && !readSeconds(delay, kLongestFailedLoginDelay, values.loginDelay)) {
    diagnostics << fileName << ":" << delayLine << ": " << kFailedLoginDelayKey
                << " must be a whole number of seconds from 0 to " << kLongestFailedLoginDelay
                << '\n';
    return std::nullopt;
  }
  if (!hashIsUsable(values.passwordHash)) {
    diagnostics
        << fileName << ":" << hashLine << ": " << kPasswordHashKey
        << " is not a complete password hash this system can check; replace the line with the one "
           "webshop-passwd prints\n";
    return std::nullopt;
  }
  if (haveTimeout && !readSeconds(timeoutText, kMaxBookTimeoutSeconds, values.bookTimeout)) {
    diagnostics << fileName << ":" << timeoutLine << ": " << kOrderBookTimeoutKey
                << " must be a whole number of seconds from 0 to " << kMaxBookTimeoutSeconds
                << '\n';
    return std::nullopt;
  }
  if (haveTill && (values.till.size() > kLongestTillName || !isPrintableText(values.till))) {
    diagnostics << fileName << ":" << tillLine << ": " << kTillNameKey
                << " must be printable text of at most " << kLongestTillName << " bytes\n";
    return std::nullopt;
  }
  if (!haveTill) {
    values.till = hostName();
  }
  return values;
}

std::optional<Shop_Settings> Shop_Settings::load(const std::string& path, std::ostream& diagnostics,
                                                 Hash_Check hashIsUsable) {
  Text_File file(path);
  if (file.isMissing()) {
    diagnostics << path << ": cannot be read (" << file.fault() << "); create it with the lines "
                << kUsernameKey << " = <user name> and the " << kPasswordHashKey
                << " line that webshop-passwd prints\n";
    return std::nullopt;
  }
  if (!file.isOpen()) {
    diagnostics << path << ": cannot be read (" << file.fault()
                << "); make it a regular text file the shop can read\n";
    return std::nullopt;
  }
  // Whoever may write the file may put in a password hash of their own.
  if (file.isWritableByOthers()) {
    diagnostics << path << ": refused, as its group or others may write it and so replace the "
                << "password hash; make it writable by its owner alone (chmod go-w " << path
                << ")\n";
    return std::nullopt;
  }
  if (file.isOwnedByAnother()) {
    diagnostics << path << ": refused, as it belongs to another user, who could replace the "
                << "password hash; give it to root or to the user the shop runs as\n";
    return std::nullopt;
  }
  std::istream settings(&file);
  // What the text says wrong is beside the point when the file could not be
  // read to its end.
  std::ostringstream faults;
  std::optional<Shop_Settings> values = read(settings, path, faults, hashIsUsable);
  if (!file.fault().empty()) {
    diagnostics << path << ": cannot be read (" << file.fault()
                << "); make it a regular text file the shop can read\n";
    return std::nullopt;
  }
  diagnostics << faults.str();
  return values;
}

const std::string& Shop_Settings::shopUsername() const { return username; }

const std::string& Shop_Settings::shopPasswordHash() const { return passwordHash; }

int Shop_Settings::failedLoginDelay() const { return loginDelay; }

const std::string& Shop_Settings::orderBook() const { return book; }

int Shop_Settings::orderBookTimeout() const { return bookTimeout; }

const std::string& Shop_Settings::tillName() const { return till; }
