// Pins the faults the fuzz targets led to, at the unit that had them; the
// inputs that showed them are replayed from tests/fuzz/regressions/ as well.
#include <gtest/gtest.h>

#include <string>

#include "Account/password_hash.h"

namespace {

// "428" under MD5-crypt, the cheapest salted method (a legacy one, which
// the shop no longer takes from shop.conf, but crypt still checks).
constexpr char kHashOf428[] = "$1$webshop$BoQ4uI5k58CVRk8kFsnhl1";

TEST(FuzzFindingsTest, PasswordWithNulByteNeverMatches) {
  EXPECT_TRUE(matchesHash("428", kHashOf428));
  EXPECT_FALSE(matchesHash(std::string("428\0", 4), kHashOf428));
  EXPECT_FALSE(matchesHash(std::string("428\0anything", 12), kHashOf428));
}

// A shop.conf hash whose cost would make start-up and every login hang or
// exhaust memory is refused; the usual costs are still accepted.
TEST(FuzzFindingsTest, HashCostIsCapped) {
  const struct {
    const char* hash;
    bool accepted;
  } cases[] = {
      {"$y$j9T$604X2irbwzt6Yvm55DD1M0$KZyZjBqtEivtxrpqayY/V179XogE8FI4x3MhyeTIDJ9", true},
      {"$2b$04$vuSDkKPAOqoPzk96jhK2LeLXfrGI.7Lcf8gdZ7I9YYvjOfxCd2QNu", true},
      {"$7$CU..../....yk.vsu35O1FiNa62f4hIO0$KR17acC9fh19ar/DxUBn8oqB7JWn58Ji/Igg.HA1Nm.", true},
      // At each limit: 1,000,000 rounds, bcrypt cost 14, 256 MiB.
      {"$6$rounds=1000000$webshop$6PqlkgzR0F0nqIEV4jArDwOeGLW8dtBrtATTftqTFMn.mq6xrBxAJzvSc6OfMepG."
       "IPjqE9Z4xMKEq53BdvCL0",
       true},
      {"$2b$14$webshopwebshopwebshop.sMaojLZjoOLurlxy7Ud833WG6PATh0m", true},
      {"$y$jDT$webshopwebshop..$FboqJ61nGFhSRg0mNkUJy6qjSoMIFwOMjBxcuUtvfYA", true},
      {"$7$EU..../....webshop$tqxfG5o8b68nq1LjtViMOBOoE0fxxp7KgtfK0pDCoyB", true},
      // Just above each limit.
      {"$6$rounds=1000001$webshop$6PqlkgzR0F0nqIEV4jArDwOeGLW8dtBrtATTftqTFMn.mq6xrBxAJzvSc6OfMepG."
       "IPjqE9Z4xMKEq53BdvCL0",
       false},
      {"$y$jDU$webshopwebshop..$W1iasjPfWZFMbbj8BYBP4dciPBJZHq28yzAymfTxpr1", false},
      {"$y$jET$webshopwebshop..$FboqJ61nGFhSRg0mNkUJy6qjSoMIFwOMjBxcuUtvfYA", false},
      {"$7$EV..../....webshop$tqxfG5o8b68nq1LjtViMOBOoE0fxxp7KgtfK0pDCoyB", false},
      {"$7$FU..../....webshop$tqxfG5o8b68nq1LjtViMOBOoE0fxxp7KgtfK0pDCoyB", false},
      {"$7$EU....0....webshop$tqxfG5o8b68nq1LjtViMOBOoE0fxxp7KgtfK0pDCoyB", false},
      // Far above them.
      {"$5$rounds=1000001$1T4TpUgZDWUuwgji$aSE1W3Ps9yzKms0T6mbPbHDa.beNhMkf45QgTP4LtnA", false},
      {"$y$jFT$uVDdncCrpT12ZX6ArN3470$4h8gkxwoNdyDn8pvuH0CfHNqBvP9R012A5eD7pdZtnA", false},
      {"$6$rounds=99999999999999999999999$Hfb1.xo1c9vDnRuz$ijDme.h/H5Oha54/SA5EiShHF5uWVtAZ/"
       "Ber/G0C33dgvbdeZDMl48aa.RNWbsUgjfoWFfxMeqwtgH2DWXpkZ.",
       false},
      {"$2b$15$vuSDkKPAOqoPzk96jhK2LeLXfrGI.7Lcf8gdZ7I9YYvjOfxCd2QNu", false},
      {"$y$jGT$uVDdncCrpT12ZX6ArN3470$4h8gkxwoNdyDn8pvuH0CfHNqBvP9R012A5eD7pdZtnA", false},
      {"$y$jFU$uVDdncCrpT12ZX6ArN3470$4h8gkxwoNdyDn8pvuH0CfHNqBvP9R012A5eD7pdZtnA", false},
      {"$7$HU..../....yk.vsu35O1FiNa62f4hIO0$KR17acC9fh19ar/DxUBn8oqB7JWn58Ji/Igg.HA1Nm.", false},
      {"$7$CU....W....yk.vsu35O1FiNa62f4hIO0$KR17acC9fh19ar/DxUBn8oqB7JWn58Ji/Igg.HA1Nm.", false},
      {"$sha1$1000001$2CwpiGUKrm3pRvvkVQrc$axQPaD7/ULpRxhil61vHMV68hhJO", false},
      {"$md5,rounds=1000001$iBqvTx0H$$gWZltRNAe/yaJ5DqntnjF1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isCompleteHash(c.hash), c.accepted) << c.hash;
  }
}

}  // namespace
