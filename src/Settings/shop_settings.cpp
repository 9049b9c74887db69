#include "Settings/shop_settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <utility>
#include <vector>

#include "Text/bounded_line.h"
#include "Text/text_file.h"
#include "Text/visible_text.h"

namespace {

constexpr char kUsernameKey[] = "shopUsername";
constexpr char kPasswordHashKey[] = "shopPasswordHash";
constexpr char kKeyList[] =
    "the keys are shopUsername and shopPasswordHash, and optionally failedLoginDelay, orderBook, "
    "orderBookFailover, orderBookTimeout, shopName and tillName";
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

// Splits a "key = value" line (trimmed, neither blank nor a comment) into
// its key and value; false when it has no '=' or either side is empty.
bool splitSetting(const std::string& content, std::string& key, std::string& value) {
  const std::size_t equals = content.find('=');
  if (equals == std::string::npos) {
    return false;
  }
  key = trimmed(content.substr(0, equals));
  value = trimmed(content.substr(equals + 1));
  return !key.empty() && !value.empty();
}

// What is wrong with a line of shop.conf as a line, whatever its key: too
// long, or not of the form "key = value". Empty when the line is fine: a
// setting, split into `name` and `value`, or blank or a comment (`name`
// left empty).
std::string lineFault(Line_Read lineRead, const std::string& line, std::string& name,
                      std::string& value) {
  if (lineRead == Line_Read::cut) {
    return "the line is longer than " + std::to_string(kLineCap) +
           " bytes; no setting is that long";
  }
  const std::string content = trimmed(line);
  if (content.empty() || content[0] == '#' || splitSetting(content, name, value)) {
    return "";
  }
  name.clear();
  return std::string("expected a line of the form 'key = value'; ") + kKeyList;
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

std::string secondsUpTo(int most) {
  return "must be a whole number of seconds from 0 to " + std::to_string(most);
}

// A till's name as the book records it and the reports show it: text that
// needs no escape (printable ASCII, well-formed UTF-8 without controls).
bool isPrintableText(const std::string& text) { return visible(text) == text; }

// The door's host name, cut to kLongestTillName bytes: the till's name
// when shop.conf gives none. Empty when the system has none to tell.
std::string defaultTillName(const Door& door) {
  const std::string till = door.hostName.substr(0, kLongestTillName);
  return isPrintableText(till) ? till : visible(till).substr(0, kLongestTillName);
}

}  // namespace

struct Shop_Settings::Key {
  // What a value is checked against: the reader's hash check, and the door
  // that tillName's escapes name.
  struct Reading {
    Hash_Check hashIsUsable;
    const Door& door;
  };

  // Checks a value of the key and stores it into `values`. Returns "" when
  // the key takes it, else what the key takes, told after its name.
  using Store = std::string (*)(const std::string& value, const Reading& reading,
                                Shop_Settings& values);

  const char* name;
  bool required;
  // For a required key: what its missing line's message asks the owner to add.
  const char* toAdd;
  Store store;

  // Every key, in the order their values are checked once the whole file
  // is read: of two faulty values, the earlier key's is told.
  static const Key all[];

  // The key of that name; nullptr for a name that is no key.
  static const Key* named(const std::string& name);
};

const Shop_Settings::Key Shop_Settings::Key::all[] = {
    {kUsernameKey, true, "a line 'shopUsername = <user name>'",
     [](const std::string& value, const Reading&, Shop_Settings& values) {
       values.username = value;
       return std::string();
     }},
    {"failedLoginDelay", false, nullptr,
     [](const std::string& value, const Reading&, Shop_Settings& values) {
       return readSeconds(value, kLongestFailedLoginDelay, values.loginDelay)
                  ? std::string()
                  : secondsUpTo(kLongestFailedLoginDelay);
     }},
    {kPasswordHashKey, true, "the line that webshop-passwd prints",
     [](const std::string& value, const Reading& reading, Shop_Settings& values) {
       values.passwordHash = value;
       return reading.hashIsUsable(value)
                  ? std::string()
                  : std::string(
                        "is not a complete password hash this system can check; replace "
                        "the line with the one webshop-passwd prints");
     }},
    {"orderBook", false, nullptr,
     [](const std::string& value, const Reading&, Shop_Settings& values) {
       values.book = value;
       return std::string();
     }},
    {"orderBookFailover", false, nullptr,
     [](const std::string& value, const Reading&, Shop_Settings& values) {
       values.failover = value == "yes";
       return value == "yes" || value == "no"
                  ? std::string()
                  : std::string(
                        "must be yes (the book's server is replicated to a standby that may "
                        "take its place) or no");
     }},
    {"orderBookTimeout", false, nullptr,
     [](const std::string& value, const Reading&, Shop_Settings& values) {
       return readSeconds(value, kMaxBookTimeoutSeconds, values.bookTimeout)
                  ? std::string()
                  : secondsUpTo(kMaxBookTimeoutSeconds);
     }},
    {"shopName", false, nullptr,
     [](const std::string& value, const Reading&, Shop_Settings& values) {
       values.name = value;
       return isPrintableText(value) && value.size() <= kLongestShopName
                  ? std::string()
                  : "must be printable text of at most " + std::to_string(kLongestShopName) +
                        " bytes";
     }},
    // Expanded here, once: the name does not change while the shop serves.
    {"tillName", false, nullptr,
     [](const std::string& value, const Reading& reading, Shop_Settings& values) {
       std::string refusal;
       const std::optional<std::string> name = reading.door.tillName(value, refusal);
       if (name) {
         values.till = *name;
       }
       return refusal;
     }},
};

const Shop_Settings::Key* Shop_Settings::Key::named(const std::string& name) {
  for (const Key& key : all) {
    if (name == key.name) {
      return &key;
    }
  }
  return nullptr;
}

bool Shop_Settings::acceptAnyHash(const std::string&) { return true; }

std::optional<Shop_Settings> Shop_Settings::read(std::istream& settings,
                                                 const std::string& fileName,
                                                 std::ostream& diagnostics,
                                                 Hash_Check hashIsUsable) {
  return read(settings, fileName, diagnostics, hashIsUsable, Door::ofThisProcess());
}

std::optional<Shop_Settings> Shop_Settings::read(std::istream& settings,
                                                 const std::string& fileName,
                                                 std::ostream& diagnostics, Hash_Check hashIsUsable,
                                                 const Door& door) {
  bool faultless = true;
  std::optional<Shop_Settings> values =
      readText(settings, fileName, diagnostics, hashIsUsable, door, Faults::stopAtFirst, faultless);
  if (!faultless) {
    return std::nullopt;
  }
  return values;
}

std::optional<Shop_Settings> Shop_Settings::readText(std::istream& settings,
                                                     const std::string& fileName,
                                                     std::ostream& diagnostics,
                                                     Hash_Check hashIsUsable, const Door& door,
                                                     Faults faults, bool& faultless) {
  // Tells one fault; true when the reading goes on after it.
  const auto tell = [&](const std::string& fault) {
    diagnostics << fault << '\n';
    faultless = false;
    return faults == Faults::listEvery;
  };
  // Each key's line as the file gives it: its value, and its number (0 for
  // a key the file has not given); a key given twice counts as not given
  // once the second is told.
  struct Given {
    std::string value;
    int lineNumber = 0;
    bool twice = false;
  } given[std::size(Key::all)];
  std::string line;
  for (int lineNumber = 1;; ++lineNumber) {
    const Line_Read lineRead = readBoundedLine(settings, line);
    if (lineRead == Line_Read::endOfInput) {
      break;
    }
    std::string name;
    std::string value;
    std::string fault = lineFault(lineRead, line, name, value);
    if (fault.empty() && !name.empty()) {
      const Key* key = Key::named(name);
      if (key == nullptr) {
        fault = "unknown key '" + quoteForDiagnostic(name) + "'; " + kKeyList;
      } else if (Given& found = given[key - Key::all]; found.lineNumber != 0) {
        found.twice = true;
        fault = name + " is set twice; keep one of the two lines";
      } else {
        found = {value, lineNumber, false};
      }
    }
    if (fault.empty()) {
      continue;
    }
    // Values are never echoed: a misplaced password must not reach the screen.
    const std::string where = fileName + ":" + std::to_string(lineNumber) + ": ";
    if (!tell(where + fault)) {
      return std::nullopt;
    }
  }
  if (settings.bad()) {
    tell(fileName + ": cannot be read; make it a readable text file");
    return std::nullopt;
  }
  for (std::size_t k = 0; k < std::size(Key::all); ++k) {
    if (Key::all[k].required && given[k].lineNumber == 0 &&
        !tell(fileName + ": " + Key::all[k].name + " is missing; add " + Key::all[k].toAdd)) {
      return std::nullopt;
    }
  }
  Shop_Settings values;
  values.till = defaultTillName(door);
  const Key::Reading reading{hashIsUsable, door};
  for (std::size_t k = 0; k < std::size(Key::all); ++k) {
    const Key& key = Key::all[k];
    if (given[k].lineNumber == 0 || given[k].twice) {
      continue;
    }
    // A refused value leaves the key as if it were not given.
    Shop_Settings taken = values;
    const std::string refusal = key.store(given[k].value, reading, taken);
    if (refusal.empty()) {
      values = std::move(taken);
      continue;
    }
    std::string fault = fileName;
    fault += ':';
    fault += std::to_string(given[k].lineNumber);
    fault += ": ";
    fault += key.name;
    fault += ' ';
    fault += refusal;
    if (!tell(fault)) {
      return std::nullopt;
    }
  }
  return values;
}

std::optional<Shop_Settings> Shop_Settings::load(const std::string& path, std::ostream& diagnostics,
                                                 Hash_Check hashIsUsable) {
  return load(path, diagnostics, hashIsUsable, Door::ofThisProcess());
}

std::optional<Shop_Settings> Shop_Settings::load(const std::string& path, std::ostream& diagnostics,
                                                 Hash_Check hashIsUsable, const Door& door) {
  bool faultless = true;
  std::optional<Shop_Settings> values =
      loadText(path, diagnostics, hashIsUsable, door, Faults::stopAtFirst, faultless);
  if (!faultless) {
    return std::nullopt;
  }
  return values;
}

std::optional<Shop_Settings> Shop_Settings::loadTellingEvery(const std::string& path,
                                                             std::ostream& diagnostics,
                                                             Hash_Check hashIsUsable) {
  bool faultless = true;
  return loadText(path, diagnostics, hashIsUsable, Door::ofThisProcess(), Faults::listEvery,
                  faultless);
}

std::optional<Shop_Settings> Shop_Settings::loadText(const std::string& path,
                                                     std::ostream& diagnostics,
                                                     Hash_Check hashIsUsable, const Door& door,
                                                     Faults faults, bool& faultless) {
  Text_File file(path);
  if (file.isMissing()) {
    diagnostics << path << ": cannot be read (" << file.fault() << "); create it with the lines "
                << kUsernameKey << " = <user name> and the " << kPasswordHashKey
                << " line that webshop-passwd prints\n";
    faultless = false;
    return std::nullopt;
  }
  if (!file.isOpen()) {
    diagnostics << path << ": cannot be read (" << file.fault()
                << "); make it a regular text file the shop can read\n";
    faultless = false;
    return std::nullopt;
  }
  // Whoever may write the file may put in a password hash of their own.
  if (file.isWritableByOthers()) {
    diagnostics << path << ": refused, as its group or others may write it and so replace the "
                << "password hash; make it writable by its owner alone (chmod go-w " << path
                << ")\n";
    faultless = false;
    return std::nullopt;
  }
  if (file.isOwnedByAnother()) {
    diagnostics << path << ": refused, as it belongs to another user, who could replace the "
                << "password hash; give it to root or to the user the shop runs as\n";
    faultless = false;
    return std::nullopt;
  }
  std::istream settings(&file);
  // What the text says wrong is beside the point when the file could not be
  // read to its end.
  std::ostringstream found;
  std::optional<Shop_Settings> values =
      readText(settings, path, found, hashIsUsable, door, faults, faultless);
  if (!file.fault().empty()) {
    diagnostics << path << ": cannot be read (" << file.fault()
                << "); make it a regular text file the shop can read\n";
    faultless = false;
    return std::nullopt;
  }
  diagnostics << found.str();
  return values;
}

bool Shop_Settings::warnIfReadableByOthers(const std::string& path, std::ostream& warnings) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    return false;
  }
  std::string reached = real;
  free(real);
  struct stat file {};
  if (stat(reached.c_str(), &file) != 0 || !S_ISREG(file.st_mode) ||
      (file.st_mode & S_IROTH) == 0) {
    return false;
  }
  // Others reach the file only through folders they may all enter.
  while (reached.size() > 1) {
    reached.resize(std::max<std::size_t>(reached.rfind('/'), 1));
    struct stat folder {};
    if (stat(reached.c_str(), &folder) != 0 || (folder.st_mode & S_IXOTH) == 0) {
      return false;
    }
  }
  warnings << path << ": warning: every user may read it, and so try passwords against its hash "
           << "offline; make it unreadable to others (chmod o-r " << path
           << "), readable by the shop's user as its owner or through its group\n";
  return true;
}

std::string Shop_Settings::passwordHashLine(const std::string& hash) {
  return std::string(kPasswordHashKey) + " = " + hash;
}

std::optional<std::string> Shop_Settings::withPasswordHash(const std::string& text,
                                                           const std::string& hash,
                                                           std::string& refusal) {
  // Where the hash lines begin and end (before their line break).
  std::vector<std::pair<std::size_t, std::size_t>> found;
  for (std::size_t begin = 0; begin < text.size();) {
    const std::size_t lineBreak = text.find('\n', begin);
    const std::size_t end = lineBreak == std::string::npos ? text.size() : lineBreak;
    const std::string content = trimmed(text.substr(begin, end - begin));
    if (!content.empty() && content[0] != '#' &&
        trimmed(content.substr(0, content.find('='))) == kPasswordHashKey) {
      found.emplace_back(begin, end);
    }
    begin = end + 1;
  }
  if (found.size() != 1) {
    refusal = found.empty()
                  ? std::string("has no ") + kPasswordHashKey +
                        " line to replace; add the one webshop-passwd prints"
                  : std::string("has ") + std::to_string(found.size()) + " " + kPasswordHashKey +
                        " lines, and the shop takes one; keep one of them";
    return std::nullopt;
  }
  const auto [begin, end] = found.front();
  // A CR before the line break is part of the line's end, as the reader
  // takes it.
  const bool carriageReturn = end > begin && text[end - 1] == '\r';
  return text.substr(0, begin) + passwordHashLine(hash) + (carriageReturn ? "\r" : "") +
         text.substr(end);
}

const std::string& Shop_Settings::shopUsername() const { return username; }

const std::string& Shop_Settings::shopPasswordHash() const { return passwordHash; }

int Shop_Settings::failedLoginDelay() const { return loginDelay; }

const std::string& Shop_Settings::orderBook() const { return book; }

bool Shop_Settings::orderBookFailover() const { return failover; }

int Shop_Settings::orderBookTimeout() const { return bookTimeout; }

const std::string& Shop_Settings::shopName() const { return name; }

const std::string& Shop_Settings::tillName() const { return till; }
