/*
 * Works out which door this process serves and expands a till name setting against it.
 * ofThisProcess gathers the host name and line from the system and environment; tillName then
 * reads only those two strings, so a Door filled in by hand expands the same way.
 */
#include "Settings/door.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "Settings/shop_settings.h"
#include "Text/visible_text.h"

namespace {

constexpr char kEscapes[] =
    "the escapes are \\l (the door's line), \\n (the host name) and \\\\ (a backslash)";
constexpr std::string_view kDeviceFolder = "/dev/";

}  // namespace

Door Door::ofThisProcess() {
  Door door;
  char host[256] = {};
  // One zeroed byte is held back because gethostname need not terminate a name it cuts short. On
  // failure hostName stays empty and \n expands to nothing.
  if (gethostname(host, sizeof host - 1) == 0) {
    door.hostName.assign(host, strnlen(host, sizeof host - 1));
  }
  const char* named = std::getenv(kDoorVariable);
  char terminal[256] = {};
  if (named != nullptr && *named != '\0') {
    door.line = named;
  } else if (ttyname_r(STDIN_FILENO, terminal, sizeof terminal) == 0) {
    const std::string_view path = terminal;
    door.line = path.substr(0, kDeviceFolder.size()) == kDeviceFolder
                    ? path.substr(kDeviceFolder.size())
                    : path;
  } else {
    door.line = kNoTerminalLine;
  }
  return door;
}

std::optional<std::string> Door::tillName(const std::string& value, std::string& refusal) const {
  std::string name;
  bool escaped = false;
  for (std::size_t at = 0; at < value.size(); ++at) {
    if (value[at] != '\\') {
      name += value[at];
      continue;
    }
    // A backslash ending the value yields '\0' here, so it is refused like an unknown escape.
    const char escape = at + 1 < value.size() ? value[at + 1] : '\0';
    if (escape == 'l') {
      name += line;
    } else if (escape == 'n') {
      name += hostName;
    } else if (escape == '\\') {
      name += '\\';
    } else {
      refusal = std::string("holds a backslash that starts no escape; ") + kEscapes;
      return std::nullopt;
    }
    escaped = true;
    // Skips the escape's letter, so \\l gives a backslash and a plain l, not the line.
    ++at;
  }
  // Checked after expansion, since the door's strings add to the length and may hold unprintable
  // bytes.
  if (name.size() <= kLongestTillName && visible(name) == name) {
    return name;
  }
  refusal = "must be printable text of at most " + std::to_string(kLongestTillName) + " bytes";
  if (escaped) {
    // The door's part is what the owner cannot see in the file.
    refusal += ", and here it expands to " +
               (name.size() > kLongestTillName ? std::to_string(name.size()) + " bytes"
                                               : std::string("text that is not printable")) +
               " (\\l is '" + quoteForDiagnostic(line) + "', \\n is '" +
               quoteForDiagnostic(hostName) + "')";
  }
  return std::nullopt;
}
