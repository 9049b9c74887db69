#include "FixedMain/password_hash.h"

#include <crypt.h>

#include <cstring>
#include <memory>

namespace {

// Zeroed scratch space for crypt_rn, wiped again when it goes out of scope,
// since it ends up holding the password and its hash. Too large for comfort
// on the stack, so it lives on the heap.
class Crypt_Scratch {
 public:
  Crypt_Scratch() : data(std::make_unique<crypt_data>()) {}
  ~Crypt_Scratch() { explicit_bzero(data.get(), sizeof *data); }
  Crypt_Scratch(const Crypt_Scratch&) = delete;
  Crypt_Scratch& operator=(const Crypt_Scratch&) = delete;

  // The hash of `password` under `setting`, or nullptr when libcrypt refuses.
  const char* hash(const std::string& password, const std::string& setting) {
    const char* result =
        crypt_rn(password.c_str(), setting.c_str(), data.get(), static_cast<int>(sizeof *data));
    // Some methods report failure with a string starting with '*' instead.
    return result != nullptr && result[0] != '*' ? result : nullptr;
  }

 private:
  std::unique_ptr<crypt_data> data;
};

// The most one check of a hash may cost, so that no shop.conf can make the
// shop hang or exhaust memory at start-up or at a login: about a second of
// work, or the gigabyte that crypt_gensalt's dearest yescrypt setting takes.
constexpr unsigned long long kMaxRounds = 1000000;  // sha-crypt, sha1crypt, SunMD5
constexpr unsigned long long kMaxBcryptCost = 14;   // 2^14 Blowfish rounds
constexpr unsigned long long kMaxMemory = 1ULL << 30;

constexpr char kCryptDigits[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The value of the crypt base-64 digit at `text[at]`, or -1 when there is none.
int digitAt(const std::string& text, std::size_t at) {
  const char* digit =
      at < text.size() && text[at] != '\0' ? std::strchr(kCryptDigits, text[at]) : nullptr;
  return digit != nullptr ? static_cast<int>(digit - kCryptDigits) : -1;
}

// True when decimal digits start at `text[at]` and their number is at most `limit`.
bool decimalAtMost(const std::string& text, std::size_t at, unsigned long long limit) {
  const std::size_t first = at;
  unsigned long long value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + static_cast<unsigned long long>(text[at] - '0');
    if (value > limit) {
      return false;
    }
  }
  return at > first;
}

// True when 128 * 2^logN * r * p bytes, the memory (and, for scrypt, the
// work) of a memory-hard method, is within kMaxMemory. A zero factor passes:
// crypt refuses such a setting at once.
bool memoryAffordable(int logN, unsigned long long r, unsigned long long p) {
  if (logN < 0 || logN > 30) {
    return false;
  }
  const unsigned long long bytes = 128ULL << logN;
  return r <= kMaxMemory / bytes && r * bytes * p <= kMaxMemory;
}

// The 30-bit little-endian number in five crypt digits from `text[at]`, or 0.
unsigned long long fiveDigitsAt(const std::string& text, std::size_t at) {
  unsigned long long value = 0;
  for (int counter = 4; counter >= 0; --counter) {
    const int digit = digitAt(text, at + static_cast<std::size_t>(counter));
    if (digit < 0) {
      return 0;
    }
    value = value << 6 | static_cast<unsigned long long>(digit);
  }
  return value;
}

// False when the cost written in `hash` is above the limits; methods of a
// fixed (or small fixed-width) cost always pass.
bool isAffordable(const std::string& hash) {
  if (startsWith(hash, "$5$rounds=") || startsWith(hash, "$6$rounds=")) {
    return decimalAtMost(hash, std::strlen("$5$rounds="), kMaxRounds);
  }
  if (startsWith(hash, "$sha1$")) {
    return decimalAtMost(hash, std::strlen("$sha1$"), kMaxRounds);
  }
  if (startsWith(hash, "$md5,rounds=")) {
    return decimalAtMost(hash, std::strlen("$md5,rounds="), kMaxRounds);
  }
  if (startsWith(hash, "$2") && hash.size() > 3 && hash[3] == '$') {
    return decimalAtMost(hash, 4, kMaxBcryptCost);
  }
  if (startsWith(hash, "$y$") || startsWith(hash, "$gy$")) {
    // Only the plain three-digit parameters "j", log2(N) - 1, r - 1, as
    // crypt_gensalt writes them; longer ones add factors not weighed here.
    const std::size_t params = hash.find('$', 1) + 1;
    if (hash.compare(params, 1, "j") != 0 || hash.find('$', params) != params + 3) {
      return false;
    }
    const int r = digitAt(hash, params + 2) + 1;
    return memoryAffordable(digitAt(hash, params + 1) + 1, static_cast<unsigned long long>(r), 1);
  }
  if (startsWith(hash, "$7$")) {
    return memoryAffordable(digitAt(hash, 3), fiveDigitsAt(hash, 4), fiveDigitsAt(hash, 9));
  }
  return true;
}

}  // namespace

bool isCompleteHash(const std::string& hash) {
  if (hash.empty() || hash.size() >= CRYPT_OUTPUT_SIZE ||
      crypt_checksalt(hash.c_str()) == CRYPT_SALT_INVALID || !isAffordable(hash)) {
    return false;
  }
  // A complete hash is exactly as long as any hash crypt makes with it as the setting.
  Crypt_Scratch scratch;
  const char* probe = scratch.hash("", hash);
  return probe != nullptr && std::strlen(probe) == hash.size();
}

bool matchesHash(const std::string& password, const std::string& hash) {
  // crypt(3) reads the password only up to its first NUL byte, so a line
  // holding one would pass for the part before it; it is hashed all the same,
  // so that it answers no faster.
  const bool wholePassword = password.find('\0') == std::string::npos;
  Crypt_Scratch scratch;
  const char* computed = scratch.hash(password, hash);
  if (computed == nullptr || std::strlen(computed) != hash.size()) {
    return false;
  }
  unsigned char difference = 0;
  for (std::size_t counter = 0; counter < hash.size(); ++counter) {
    difference |= static_cast<unsigned char>(computed[counter] ^ hash[counter]);
  }
  return difference == 0 && wholePassword;
}

std::string newHash(const std::string& password) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn(nullptr, 0, nullptr, 0, setting, sizeof setting) == nullptr) {
    return "";
  }
  Crypt_Scratch scratch;
  const char* hash = scratch.hash(password, setting);
  return hash != nullptr ? hash : "";
}

void wipe(std::string& secret) {
  explicit_bzero(secret.data(), secret.size());
  secret.clear();
}
