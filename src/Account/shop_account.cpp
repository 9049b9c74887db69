/*
 * Builds the shop's account from its settings and answers logins against it. Both factories pass
 * isCompleteHash to the settings reader and return nothing when the reading fails; the constructor
 * is private, so an account starts only from settings that were accepted. The methods then just
 * read those settings, and admits adds the password check chosen at construction.
 */
#include "Account/shop_account.h"

#include <utility>

#include "Account/password_hash.h"

// A null `check` is replaced here, so admits can call the pointer without testing it.
Shop_Account::Shop_Account(Shop_Settings settings, Password_Check check)
    : settings(std::move(settings)), check(check != nullptr ? check : matchesHash) {}

std::optional<Shop_Account> Shop_Account::read(std::istream& settings, const std::string& fileName,
                                               std::ostream& diagnostics, Password_Check check) {
  std::optional<Shop_Settings> values =
      Shop_Settings::read(settings, fileName, diagnostics, isCompleteHash);
  if (!values) {
    return std::nullopt;
  }
  return Shop_Account(std::move(*values), check);
}

std::optional<Shop_Account> Shop_Account::load(const std::string& path, std::ostream& diagnostics) {
  std::optional<Shop_Settings> values = Shop_Settings::load(path, diagnostics, isCompleteHash);
  if (!values) {
    return std::nullopt;
  }
  return Shop_Account(std::move(*values), matchesHash);
}

bool Shop_Account::admits(const std::string& username, const std::string& password) const {
  // Computed before the name is compared: in a single && with the name first, a wrong name would
  // skip the hash.
  const bool passwordMatches = check(password, settings.shopPasswordHash());
  return passwordMatches && username == settings.shopUsername();
}

bool Shop_Account::isUsername(const std::string& username) const {
  return username == settings.shopUsername();
}

int Shop_Account::failedLoginDelay() const { return settings.failedLoginDelay(); }

const std::string& Shop_Account::orderBook() const { return settings.orderBook(); }

bool Shop_Account::orderBookFailover() const { return settings.orderBookFailover(); }

int Shop_Account::orderBookTimeout() const { return settings.orderBookTimeout(); }

const std::string& Shop_Account::tillName() const { return settings.tillName(); }
