// Pins the faults the fuzz targets led to, at the unit that had them; the
// inputs that showed them are replayed from tests/fuzz/regressions/ as well.
#include <gtest/gtest.h>

#include <string>

#include "FixedMain/password_hash.h"

namespace {

// "428" under MD5-crypt, the cheapest salted method.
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
      {"$5$rounds=1000$1T4TpUgZDWUuwgji$aSE1W3Ps9yzKms0T6mbPbHDa.beNhMkf45QgTP4LtnA", true},
      {"$2b$04$vuSDkKPAOqoPzk96jhK2LeLXfrGI.7Lcf8gdZ7I9YYvjOfxCd2QNu", true},
      {"$7$CU..../....yk.vsu35O1FiNa62f4hIO0$KR17acC9fh19ar/DxUBn8oqB7JWn58Ji/Igg.HA1Nm.", true},
      {kHashOf428, true},
      // Just above each limit: 1,000,000 rounds, bcrypt cost 14, 1 GiB.
      {"$5$rounds=1000001$1T4TpUgZDWUuwgji$aSE1W3Ps9yzKms0T6mbPbHDa.beNhMkf45QgTP4LtnA", false},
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
