/*
 * Collects a shop's account, settings and catalogue in memory through setters that return the
 * object, so that calls chain. Nothing reaches the disk until writeShop turns the description into
 * files. The settings are a list searched by key, which keeps shop.conf's lines in the order they
 * were first set.
 */
#include "test_shop.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

std::string login(const std::string& name, const std::string& address) {
  return std::string(kLogin) + name + "\n" + address + "\n";
}

Test_Shop::Test_Shop() : products(testCatalogue()) {}

Test_Shop& Test_Shop::account(std::string newUser, std::string newPasswordHash) {
  user = std::move(newUser);
  passwordHash = std::move(newPasswordHash);
  return *this;
}

Test_Shop& Test_Shop::set(const std::string& key, const std::string& value) {
  const auto same = [&key](const auto& setting) { return setting.first == key; };
  const auto found = std::find_if(settings.begin(), settings.end(), same);
  if (found != settings.end()) {
    found->second = value;
  } else {
    settings.emplace_back(key, value);
  }
  return *this;
}

// A key set again after this goes to the end, not back to its old place.
Test_Shop& Test_Shop::unset(const std::string& key) {
  settings.erase(std::remove_if(settings.begin(), settings.end(),
                                [&key](const auto& setting) { return setting.first == key; }),
                 settings.end());
  return *this;
}

Test_Shop& Test_Shop::catalogue(std::optional<std::string> content) {
  products = std::move(content);
  return *this;
}

std::string Test_Shop::settingsText() const {
  std::string text;
  if (!user.empty()) {
    text += "shopUsername = " + user + "\n";
  }
  if (!passwordHash.empty()) {
    text += "shopPasswordHash = " + passwordHash + "\n";
  }
  for (const auto& [key, value] : settings) {
    text.append(key).append(" = ").append(value).append("\n");
  }
  return text;
}

void writeShop(const Work_Dir& dir, const Test_Shop& shop) {
  dir.write("shop.conf", shop.settingsText());
  // Asks whether there is a catalogue, not whether it has text: an empty string still writes an
  // empty products.dat.
  if (shop.catalogueText()) {
    dir.write("products.dat", *shop.catalogueText());
  }
}

std::string testCatalogue() { return readFile(testsDir() / "fixtures" / "catalogue.dat"); }
