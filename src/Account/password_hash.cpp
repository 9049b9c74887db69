#include "Account/password_hash.h"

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

// The most one login may cost, so that no shop.conf can make a login hang or
// exhaust memory: about a second of work on a current machine (bcrypt cost 14
// takes 0.9 s, sha512-crypt at 1,000,000 rounds 0.3 s) and 256 MiB for
// scrypt and yescrypt (0.4 s for yescrypt, 0.6 s for scrypt).
constexpr unsigned long long kMaxRounds = 1000000;  // sha512-crypt
constexpr unsigned long long kMaxBcryptCost = 14;   // 2^14 Blowfish rounds
constexpr unsigned long long kMaxMemory = 256ULL << 20;

// The digits of the base-64 encodings: crypt's, and bcrypt's own order.
constexpr char kCryptDigits[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr char kBcryptDigits[] = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The parts of a whole hash, as the methods write them.
constexpr std::size_t kSha512SaltMax = 16;
constexpr std::size_t kSha512Digits = 86;      // 512 bits
constexpr std::size_t kYescryptSaltMax = 86;   // 64 bytes
constexpr std::size_t kKeyDigits = 43;         // the 256 bits of yescrypt and scrypt
constexpr std::size_t kBcryptSaltDigits = 22;  // 128 bits
constexpr std::size_t kBcryptHashDigits = 31;  // 184 bits
constexpr unsigned long long kMinRounds = 1000;
constexpr unsigned long long kMinBcryptCost = 4;

bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The value of the base-64 digit at `text[at]` in `digits`, or -1 when there is none.
int digitIn(const char* digits, const std::string& text, std::size_t at) {
  const char* digit =
      at < text.size() && text[at] != '\0' ? std::strchr(digits, text[at]) : nullptr;
  return digit != nullptr ? static_cast<int>(digit - digits) : -1;
}

int digitAt(const std::string& text, std::size_t at) { return digitIn(kCryptDigits, text, at); }

// True when text[from, from + count) are all digits of `digits`.
bool allDigits(const char* digits, const std::string& text, std::size_t from, std::size_t count) {
  if (from + count > text.size()) {
    return false;
  }
  for (std::size_t at = from; at < from + count; ++at) {
    if (digitIn(digits, text, at) < 0) {
      return false;
    }
  }
  return true;
}

// True when the decimal number at text[at, end) is written without a leading
// zero and lies in [low, high].
bool decimalIn(const std::string& text, std::size_t at, std::size_t end, unsigned long long low,
               unsigned long long high) {
  if (at >= end || end > text.size() || text[at] == '0') {
    return false;
  }
  unsigned long long value = 0;
  for (; at < end; ++at) {
    if (text[at] < '0' || text[at] > '9') {
      return false;
    }
    value = value * 10 + static_cast<unsigned long long>(text[at] - '0');
    if (value > high) {
      return false;
    }
  }
  return value >= low;
}

// True when text[from, end) is the crypt base-64 form of whole bytes, as
// yescrypt and scrypt write their keys and yescrypt its salt: least
// significant bits first, three bytes to four digits, and the bits of a last
// short group that no byte fills are zero.
bool isByteString(const std::string& text, std::size_t from, std::size_t end) {
  if (end > text.size() || !allDigits(kCryptDigits, text, from, end - from)) {
    return false;
  }
  const std::size_t tail = (end - from) % 4;
  if (tail == 1) {
    return false;
  }
  // Two digits carry one byte, three carry two: the last digit's top bits are spare.
  return tail == 0 || digitAt(text, end - 1) < (tail == 2 ? 4 : 16);
}

// True when 128 * 2^logN * r * p bytes, the memory (and, for scrypt, the
// work) of a memory-hard method, is within kMaxMemory.
bool memoryAffordable(int logN, unsigned long long r, unsigned long long p) {
  if (logN < 0 || logN > 30 || r == 0 || p == 0) {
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

// True when text[from, end) is a sha512-crypt salt: printable ASCII but for
// the few characters libcrypt keeps out of it (':' and the like, which would
// break the lines of a password file).
bool isSha512Salt(const std::string& text, std::size_t from, std::size_t end) {
  for (std::size_t at = from; at < end; ++at) {
    if (text[at] <= ' ' || text[at] > '~' || std::strchr("!*:;\\$", text[at]) != nullptr) {
      return false;
    }
  }
  return true;
}

// "$6$" ["rounds=" R "$"] salt "$" digest: up to 16 salt characters, 86
// digest digits of which the last carries the digest's final 2 bits.
bool isWholeSha512(const std::string& hash) {
  std::size_t at = std::strlen("$6$");
  if (hash.compare(at, std::strlen("rounds="), "rounds=") == 0) {
    at += std::strlen("rounds=");
    const std::size_t end = hash.find('$', at);
    if (end == std::string::npos || !decimalIn(hash, at, end, kMinRounds, kMaxRounds)) {
      return false;
    }
    at = end + 1;
  }
  const std::size_t saltEnd = hash.find('$', at);
  return saltEnd != std::string::npos && saltEnd - at <= kSha512SaltMax &&
         isSha512Salt(hash, at, saltEnd) && hash.size() == saltEnd + 1 + kSha512Digits &&
         allDigits(kCryptDigits, hash, saltEnd + 1, kSha512Digits) &&
         digitAt(hash, hash.size() - 1) < 4;
}

// "$y$" or "$gy$", then "j" N r (one digit each, as crypt_gensalt writes
// them: log2(N) - 1 and r - 1, at most "j"), "$" salt "$" key. Longer
// parameters add factors not weighed here, so they are refused.
bool isWholeYescrypt(const std::string& hash, std::size_t params) {
  constexpr int kLastOneDigitValue = 47;  // 'j': larger values take two digits
  if (hash.compare(params, 1, "j") != 0 || hash.find('$', params) != params + 3) {
    return false;
  }
  const int logN = digitAt(hash, params + 1) + 1;
  const int r = digitAt(hash, params + 2) + 1;
  if (logN < 2 || logN > kLastOneDigitValue + 1 || r < 1 || r > kLastOneDigitValue + 1 ||
      !memoryAffordable(logN, static_cast<unsigned long long>(r), 1)) {
    return false;
  }
  const std::size_t salt = params + 4;
  const std::size_t saltEnd = hash.find('$', salt);
  return saltEnd != std::string::npos && saltEnd - salt <= kYescryptSaltMax &&
         isByteString(hash, salt, saltEnd) && hash.size() == saltEnd + 1 + kKeyDigits &&
         isByteString(hash, saltEnd + 1, hash.size());
}

// "$7$" N r p (one digit of log2(N), five each of r and p) salt "$" key; the
// salt runs up to the last '$' and may hold '$' itself.
bool isWholeScrypt(const std::string& hash) {
  constexpr std::size_t kParams = 3;
  constexpr std::size_t kSalt = kParams + 11;
  if (!allDigits(kCryptDigits, hash, kParams, kSalt - kParams) || digitAt(hash, kParams) < 2 ||
      !memoryAffordable(digitAt(hash, kParams), fiveDigitsAt(hash, kParams + 1),
                        fiveDigitsAt(hash, kParams + 6))) {
    return false;
  }
  const std::size_t saltEnd = hash.rfind('$');
  if (saltEnd == std::string::npos || saltEnd < kSalt) {
    return false;
  }
  for (std::size_t at = kSalt; at < saltEnd; ++at) {
    if (hash[at] != '$' && digitAt(hash, at) < 0) {
      return false;
    }
  }
  return hash.size() == saltEnd + 1 + kKeyDigits && isByteString(hash, saltEnd + 1, hash.size());
}

// "$2a$", "$2b$" or "$2y$", a two-digit cost, "$", 22 salt digits and 31 hash
// digits in bcrypt's own base 64, most significant bits first, so the spare
// low bits of each part's last digit are zero.
bool isWholeBcrypt(const std::string& hash) {
  constexpr std::size_t kCost = 4;
  constexpr std::size_t kSalt = kCost + 3;
  return hash.size() == kSalt + kBcryptSaltDigits + kBcryptHashDigits && hash[3] == '$' &&
         hash[kCost] >= '0' && hash[kCost] <= '9' &&
         decimalIn(hash, hash[kCost] == '0' ? kCost + 1 : kCost, kCost + 2, kMinBcryptCost,
                   kMaxBcryptCost) &&
         hash[kSalt - 1] == '$' &&
         allDigits(kBcryptDigits, hash, kSalt, kBcryptSaltDigits + kBcryptHashDigits) &&
         digitIn(kBcryptDigits, hash, kSalt + kBcryptSaltDigits - 1) % 16 == 0 &&
         digitIn(kBcryptDigits, hash, hash.size() - 1) % 4 == 0;
}

// True when `hash` has the exact shape of a whole hash of its method with a
// cost within the limits. Only the methods libcrypt calls neither legacy nor
// disabled are known here.
bool isWholeAffordable(const std::string& hash) {
  if (startsWith(hash, "$6$")) {
    return isWholeSha512(hash);
  }
  if (startsWith(hash, "$y$")) {
    return isWholeYescrypt(hash, std::strlen("$y$"));
  }
  if (startsWith(hash, "$gy$")) {
    return isWholeYescrypt(hash, std::strlen("$gy$"));
  }
  if (startsWith(hash, "$7$")) {
    return isWholeScrypt(hash);
  }
  if (startsWith(hash, "$2a$") || startsWith(hash, "$2b$") || startsWith(hash, "$2y$")) {
    return isWholeBcrypt(hash);
  }
  return false;
}

}  // namespace

bool isCompleteHash(const std::string& hash) {
  // Checked by its shape alone: computing the hash here would cost as much
  // as a login. libcrypt needs room for its own terminating NUL as well.
  return !hash.empty() && hash.size() + 1 < CRYPT_OUTPUT_SIZE &&
         hash.find('\0') == std::string::npos && crypt_checksalt(hash.c_str()) == CRYPT_SALT_OK &&
         isWholeAffordable(hash);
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
