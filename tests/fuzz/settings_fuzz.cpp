// Fuzzes the shop.conf reader on arbitrary bytes: each run gives either an
// account and no diagnostics, or no account and exactly one short line that
// names the file and quotes no control character raw.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

#include "Account/shop_account.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream settings(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream diagnostics;
  const std::optional<Shop_Account> account =
      Shop_Account::read(settings, kSettingsFile, diagnostics);
  const std::string lines = diagnostics.str();
  if (account) {
    fuzzCheck(lines.empty(), "an accepted account came with diagnostics");
    return 0;
  }
  fuzzCheck(lines.compare(0, sizeof kSettingsFile - 1, kSettingsFile) == 0,
            "the error does not name the file");
  fuzzCheck(isOneShortLine(lines, 400),
            "the error is not exactly one short line without raw control characters");
  return 0;
}
