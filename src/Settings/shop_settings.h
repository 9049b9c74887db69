// The shop's settings file, shop.conf: "key = value" lines read at start-up by
// the shop and by the owner's tools. It checks the file and the form of every
// value; what a value means is its user's business.
#ifndef WEBSHOP_SETTINGS_SHOP_SETTINGS_H
#define WEBSHOP_SETTINGS_SHOP_SETTINGS_H

#include <cstddef>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "Settings/door.h"

// The settings file, looked up in the working directory beside the catalogue.
inline constexpr char kSettingsFile[] = "shop.conf";

// The catalogue file, read by the shop from the working directory at start-up.
inline constexpr char kCatalogueFile[] = "products.dat";

// Seconds a refused login waits before the welcome comes back, unless
// failedLoginDelay says otherwise, and the most it may say.
inline constexpr int kDefaultFailedLoginDelay = 2;
inline constexpr int kLongestFailedLoginDelay = 3600;

// How long a checkout waits, unless orderBookTimeout says otherwise, for
// another shop that is recording an order in the same book.
inline constexpr int kDefaultBookTimeoutSeconds = 5;

// The longest tillName, in bytes.
inline constexpr std::size_t kLongestTillName = 64;

// The longest shopName, in bytes.
inline constexpr std::size_t kLongestShopName = 100;

class Shop_Settings {
 public:
  // Tells whether a shopPasswordHash value is one the reader's program can
  // use; a reader that checks no password passes acceptAnyHash.
  using Hash_Check = bool (*)(const std::string& hash);
  static bool acceptAnyHash(const std::string& hash);

  // Reads settings text: one "key = value" per line, blank lines and lines
  // starting with '#' ignored, keys shopUsername and shopPasswordHash each
  // exactly once; failedLoginDelay (whole seconds, 0 to
  // kLongestFailedLoginDelay), orderBook, orderBookFailover (yes or no),
  // orderBookTimeout, shopName (printable text of at most kLongestShopName
  // bytes) and tillName (with the escapes that Door::tillName
  // expands at `door`, printable text of at most kLongestTillName bytes) at
  // most once; no line longer than kLineCap bytes. On the first fault writes
  // one line naming `fileName` to `diagnostics` and returns nothing; a hash
  // that `hashIsUsable` refuses is a fault.
  static std::optional<Shop_Settings> read(std::istream& settings, const std::string& fileName,
                                           std::ostream& diagnostics, Hash_Check hashIsUsable,
                                           const Door& door);

  // The same at this process's door (Door::ofThisProcess).
  static std::optional<Shop_Settings> read(std::istream& settings, const std::string& fileName,
                                           std::ostream& diagnostics, Hash_Check hashIsUsable);

  // Opens `path` and reads it as above. A file that is missing, cannot be
  // read, is not a regular file, may be written by others or by a group
  // other than its owner's private one (Text_File::isWritableByOthers), or
  // belongs to a user other than root and the reader's own is a fault too.
  static std::optional<Shop_Settings> load(const std::string& path, std::ostream& diagnostics,
                                           Hash_Check hashIsUsable, const Door& door);

  // The same at this process's door (Door::ofThisProcess).
  static std::optional<Shop_Settings> load(const std::string& path, std::ostream& diagnostics,
                                           Hash_Check hashIsUsable);

  // Reads `path` as load() does at this process's door, but goes on after
  // each fault of the text and tells every one, a line each: those of single
  // lines in the file's order, then each required key that is missing, then
  // each refused value in the order of the keys (so the first is the line
  // load() writes). Returns the settings as far as the file goes, a key
  // whose line is at fault or given twice as if it were not given; nothing
  // when the file itself is refused or cannot be read (one line, as load()
  // writes it). For webshop --check, which counts the lines and goes on to
  // the book that a good orderBook line names.
  static std::optional<Shop_Settings> loadTellingEvery(const std::string& path,
                                                       std::ostream& diagnostics,
                                                       Hash_Check hashIsUsable);

  // Writes one line to `warnings` when every user of the machine may read
  // the file at `path` (read by others in its mode, in folders that others
  // may all enter), whose password hash is then open to guessing offline;
  // true when it did. The shop still takes such a file, as a clone's sample
  // is one: webshop --check tells it.
  static bool warnIfReadableByOthers(const std::string& path, std::ostream& warnings);

  // The line that sets the password hash to `hash`, without a line end.
  static std::string passwordHashLine(const std::string& hash);

  // Settings `text` with its one shopPasswordHash line (as read() finds
  // it) replaced by passwordHashLine(hash), that line's end kept ("\n",
  // "\r\n", none at the end of the text) and every other byte as it was.
  // Nothing when the text has no such line, or more than one: then
  // `refusal` says so, as the words that follow the file's name.
  static std::optional<std::string> withPasswordHash(const std::string& text,
                                                     const std::string& hash, std::string& refusal);

  // The shopUsername setting.
  const std::string& shopUsername() const;

  // The shopPasswordHash setting.
  const std::string& shopPasswordHash() const;

  // The failedLoginDelay setting: seconds to wait after a refused login.
  int failedLoginDelay() const;

  // The orderBook setting: where checkouts are recorded; empty when the
  // shop keeps no book.
  const std::string& orderBook() const;

  // The orderBookFailover setting: whether the book's server is replicated
  // to a standby that a failover may put in its place (no when not set).
  bool orderBookFailover() const;

  // The orderBookTimeout setting: the seconds a checkout waits for another
  // shop's hold on the book (kDefaultBookTimeoutSeconds when not set).
  int orderBookTimeout() const;

  // The shopName setting: the name the owner's reports give the shop;
  // empty when not set.
  const std::string& shopName() const;

  // The tillName setting, its escapes expanded: the name the book records
  // with each checkout of this shop; the machine's host name when not set.
  const std::string& tillName() const;

 private:
  // A key of the file: its name, whether it must be given, and how its value
  // is checked and stored (the table of them is in shop_settings.cpp).
  struct Key;

  // Whether a reading stops at the first fault it tells, or goes on.
  enum class Faults { stopAtFirst, listEvery };

  Shop_Settings() = default;

  // read() and load() with the choice of how faults are told; `faultless`
  // is set false when one was. Returns nothing where the reading stopped.
  static std::optional<Shop_Settings> readText(std::istream& settings, const std::string& fileName,
                                               std::ostream& diagnostics, Hash_Check hashIsUsable,
                                               const Door& door, Faults faults, bool& faultless);
  static std::optional<Shop_Settings> loadText(const std::string& path, std::ostream& diagnostics,
                                               Hash_Check hashIsUsable, const Door& door,
                                               Faults faults, bool& faultless);

  std::string username;
  std::string passwordHash;
  int loginDelay = kDefaultFailedLoginDelay;
  std::string book;
  bool failover = false;
  int bookTimeout = kDefaultBookTimeoutSeconds;
  std::string till;
  std::string name;
};

#endif  // WEBSHOP_SETTINGS_SHOP_SETTINGS_H
