// Password hashes in the system's crypt(3) format, as /etc/shadow holds them.
#ifndef WEBSHOP_ACCOUNT_PASSWORD_HASH_H
#define WEBSHOP_ACCOUNT_PASSWORD_HASH_H

#include <string>

// True when `hash` is a whole hash of a method this system's libcrypt
// calls neither legacy nor disabled (yescrypt, gost-yescrypt, scrypt, bcrypt,
// sha512-crypt), not a bare setting ("$6$"), a hash cut short or a password
// in the clear, and its cost is one the shop can pay at every login: at most
// 1,000,000 rounds, bcrypt cost 14, or 256 MiB for scrypt and yescrypt.
// Judged by the hash's shape, without computing it.
bool isCompleteHash(const std::string& hash);

// True when `password` hashes to `hash`; the two hashes are compared in
// constant time. A password with a NUL byte in it never matches.
bool matchesHash(const std::string& password, const std::string& hash);

// Hashes `password` with a fresh salt of the system's preferred method.
// Returns "" when the system cannot make one.
std::string newHash(const std::string& password);

// Overwrites the bytes of `secret` and empties it.
void wipe(std::string& secret);

#endif  // WEBSHOP_ACCOUNT_PASSWORD_HASH_H
