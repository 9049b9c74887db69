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

}  // namespace

bool isCompleteHash(const std::string& hash) {
  if (hash.empty() || hash.size() >= CRYPT_OUTPUT_SIZE ||
      crypt_checksalt(hash.c_str()) == CRYPT_SALT_INVALID) {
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
