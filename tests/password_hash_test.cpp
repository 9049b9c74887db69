#include "Account/password_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Whole hashes of the password "428", one of each method the shop takes.
const struct {
  const char* method;
  std::string hash;
} kWholeHashes[] = {
    {"yescrypt", "$y$j9T$webshopwebshop..$Nd5eSjypBI9SXqgss/EydPt6w8deEJWtS0uaodvsMw7"},
    {"gost-yescrypt", "$gy$j9T$webshopwebshop..$JINo65lR1W00Owiq9mgFSiwfGOydQTX/JE5tUIJQs.."},
    {"scrypt", "$7$CU..../....webshop$OHBedbBAOqleJt18JqvEu7p/UvztbgR94A0MIw0x5C6"},
    {"bcrypt $2a$", "$2a$04$webshopwebshopwebshop.OYPxdgFc4XET4qyBduuTTb8.Ej/FVtW"},
    {"bcrypt $2b$", "$2b$04$webshopwebshopwebshop.OYPxdgFc4XET4qyBduuTTb8.Ej/FVtW"},
    {"bcrypt $2y$", "$2y$04$webshopwebshopwebshop.OYPxdgFc4XET4qyBduuTTb8.Ej/FVtW"},
    {"sha512-crypt",
     "$6$webshop$8NOaLG5/sklzp1cm01BLfU1BQ7tCjhphpwHxjEHh9UmKGZFExJARfHMiaMm7Y0EKoJ1EjwNvADga3Pvj/"
     "eEbS."},
    {"sha512-crypt with rounds and a '-' in the salt",
     "$6$rounds=1000$web-shop$yGxneGqT6Pu1sRMAxdiNS.licBrtye."
     "Dvu1pjQDNgYMsvsVGhp8M1VJkynjiodlGkLSwgy"
     "WKWtCaD1AlLsLCU."},
};

TEST(PasswordHashTest, AcceptsWholeHashesOfEachStrongMethod) {
  for (const auto& whole : kWholeHashes) {
    SCOPED_TRACE(whole.method);
    EXPECT_TRUE(isCompleteHash(whole.hash));
    EXPECT_TRUE(matchesHash("428", whole.hash));
    EXPECT_FALSE(matchesHash("429", whole.hash));
  }
}

// Hashes libcrypt can still check but calls legacy: weak (traditional DES
// reads 8 characters of the password at most), or, for the extended DES
// form, slow for what it gives. Each is a whole hash of "428" that crypt(3)
// verifies, so only the method refuses it.
TEST(PasswordHashTest, RefusesLegacyMethods) {
  const struct {
    const char* method;
    const char* hash;
  } cases[] = {
      {"traditional DES", "abehiNNz4B12A"},
      {"extended DES", "_J9..webs/fEIlspxK7M"},
      {"md5-crypt", "$1$webshop$BoQ4uI5k58CVRk8kFsnhl1"},
      {"sha256-crypt", "$5$webshop$TpK.Ox2mG6eASUTz4gp2FJt1oLmKaa.V44ueFvCVsz6"},
      {"sha1-crypt", "$sha1$1000$webshop1$nO2Ud3xf1kKlHc9RjuA1T3HF.KNT"},
      {"SunMD5", "$md5,rounds=1000$webshop$$8MiO9e1hNiUvyeN1NheIW0"},
      {"NT hash", "$3$$5cb4f364a4811da7cfd09ee9619e16be"},
      {"bcrypt $2x$", "$2x$04$vuSDkKPAOqoPzk96jhK2LeLXfrGI.7Lcf8gdZ7I9YYvjOfxCd2QNu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_TRUE(matchesHash("428", c.hash));
    EXPECT_FALSE(isCompleteHash(c.hash));
  }
}

// Each of these differs from a whole hash in one place; none is one that
// crypt(3) would ever write, so no password could log in with it.
TEST(PasswordHashTest, RefusesHashesOutOfShape) {
  const std::string yescrypt = kWholeHashes[0].hash;
  const std::string scrypt = kWholeHashes[2].hash;
  const std::string bcrypt = kWholeHashes[4].hash;
  const std::string sha512 = kWholeHashes[6].hash;
  const struct {
    const char* what;
    std::string hash;
  } cases[] = {
      {"empty", ""},
      {"yescrypt setting without its key", "$y$j9T$webshopwebshop..$"},
      {"yescrypt key one digit short", yescrypt.substr(0, yescrypt.size() - 1)},
      {"yescrypt key one digit long", yescrypt + "."},
      {"yescrypt key with a digit outside base 64",
       yescrypt.substr(0, 40) + "-" + yescrypt.substr(41)},
      // 43 digits hold 258 bits for the key's 256: the last digit is below 16.
      {"yescrypt key with its spare bits set", yescrypt.substr(0, yescrypt.size() - 1) + "z"},
      {"yescrypt salt of five digits", "$y$j9T$websh$" + yescrypt.substr(yescrypt.size() - 43)},
      {"yescrypt salt with spare bits set",
       "$y$j9T$webshopwebshopz$" + yescrypt.substr(yescrypt.size() - 43)},
      {"yescrypt with N of 2", "$y$j.T" + yescrypt.substr(6)},
      {"yescrypt r written in two digits", "$y$j9k" + yescrypt.substr(6)},
      {"yescrypt with more parameters",
       "$y$j9T.$webshopwebshop..$" + yescrypt.substr(yescrypt.size() - 43)},
      {"yescrypt with another flavour", "$y$i9T" + yescrypt.substr(6)},
      {"scrypt key one digit short", scrypt.substr(0, scrypt.size() - 1)},
      {"scrypt with N of 2", "$7$/U" + scrypt.substr(5)},
      {"scrypt with p of 0", "$7$CU........." + scrypt.substr(14)},
      {"scrypt salt with a ':'", "$7$CU..../....web:shop" + scrypt.substr(21)},
      {"bcrypt one digit short", bcrypt.substr(0, bcrypt.size() - 1)},
      {"bcrypt one digit long", bcrypt + "."},
      {"bcrypt cost 03", "$2b$03" + bcrypt.substr(6)},
      {"bcrypt cost in one digit", "$2b$4" + bcrypt.substr(6)},
      // 22 digits hold 132 bits for the salt's 128: bcrypt's last salt digit is one of ".Oeu".
      {"bcrypt salt with spare bits set", bcrypt.substr(0, 28) + "/" + bcrypt.substr(29)},
      {"bcrypt hash with spare bits set", bcrypt.substr(0, bcrypt.size() - 1) + "X"},
      {"sha512 digest one digit short", sha512.substr(0, sha512.size() - 1)},
      {"sha512 digest with its spare bits set", sha512.substr(0, sha512.size() - 1) + "4"},
      {"sha512 salt of 17 characters", "$6$webshopwebshopweb" + sha512.substr(10)},
      {"sha512 salt with a ':'", "$6$web:hop" + sha512.substr(10)},
      {"sha512 with 999 rounds", "$6$rounds=999" + sha512.substr(2)},
      {"sha512 rounds with a leading zero", "$6$rounds=01000" + sha512.substr(2)},
      {"sha512 rounds that are not a number", "$6$rounds=lots" + sha512.substr(2)},
      {"hash with a line break after it", sha512 + "\n"},
      {"unknown method", "$9$" + sha512.substr(3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(isCompleteHash(c.hash)) << c.hash;
  }
}

// webshop-passwd writes what newHash makes: every one of them must pass the
// start-up check, whatever its random salt.
TEST(PasswordHashTest, AcceptsEveryFreshHash) {
  for (int counter = 0; counter < 20; ++counter) {
    const std::string hash = newHash("pass" + std::to_string(counter));
    ASSERT_FALSE(hash.empty());
    EXPECT_TRUE(isCompleteHash(hash)) << hash;
  }
}

}  // namespace
