// Test helper: the exact amount that a price word spells.
#ifndef WEBSHOP_TESTS_AMOUNT_H
#define WEBSHOP_TESTS_AMOUNT_H

#include <gtest/gtest.h>

#include <string>

#include "Money/money.h"

// The amount `word` spells; a word that is no price within the range fails
// the test that asked for it.
inline Money amount(const std::string& word) {
  Money parsed;
  EXPECT_EQ(Money::parse(word, parsed), Money::Parse_Result::exact) << word;
  return parsed;
}

#endif  // WEBSHOP_TESTS_AMOUNT_H
