// The one account the tests log in with. A header of its own, with nothing
// else in it, so that the fuzz targets, which see none of the tests' other
// helpers, take the same account.
#ifndef WEBSHOP_TESTS_TEST_ACCOUNT_H
#define WEBSHOP_TESTS_TEST_ACCOUNT_H

// The test account. Its password is hashed with sha512-crypt at the fewest
// rounds it takes: cheap enough for the hundreds of logins some tests make,
// and small in memory, which the hostile input tests measure.
inline constexpr char kTestUser[] = "test";
inline constexpr char kTestPassword[] = "135";
inline constexpr char kTestPasswordHash[] =
    "$6$rounds=1000$webshop$13uWBEiZrpu3bshsuazFwH8TD.vX4X4gHOIkwRnHmF8lBy5Jf..Wp."
    "hPJDYNKF9TMUHcMYWzbMmcSL5IWAU5t0";

#endif  // WEBSHOP_TESTS_TEST_ACCOUNT_H
