/*
 * Runs a whole shop inside the calling process and returns what it wrote and asked for.
 * runInProcess hands the Web_Shop string streams and callbacks that append to one In_Process_Run,
 * then fills in the collected texts once runShop has returned. The catalogue source parses its
 * text anew at each call, into a fresh Slot_Array.
 */
#include "in_process_shop.h"

#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "Console/fault_log.h"

Shop_Account accountOf(const std::string& settings) {
  std::istringstream text(settings);
  std::ostringstream diagnostics;
  std::optional<Shop_Account> account = Shop_Account::read(text, kSettingsFile, diagnostics);
  if (!account) {
    throw std::invalid_argument("the test's account is refused: " + diagnostics.str());
  }
  return *account;
}

Shop_Account accountOf(const Test_Shop& shop) { return accountOf(shop.settingsText()); }

std::function<Slot_Array()> catalogueOf(std::string text, std::ostream& diagnostics) {
  return [text = std::move(text), &diagnostics] {
    std::istringstream file(text);
    Slot_Array slots;
    readCatalogue(file, slots, diagnostics);
    return slots;
  };
}

int Flushed_Screen::sync() {
  // A flush of the std::ostream calls this through pubsync, so text written after it stays out of
  // shown until the next flush.
  shown = str();
  return 0;
}

In_Process_Run runInProcess(const Shop_Account& account, const std::string& catalogue,
                            const std::string& input, bool atTerminal) {
  In_Process_Run run;
  std::istringstream keyboard(input);
  Flushed_Screen screenBuffer;
  std::ostream screen(&screenBuffer);
  std::ostringstream diagnostics;
  std::ostringstream faults;
  {
    // The inner block destroys the shop before the streams' texts are copied, and the streams
    // outlive the shop that uses them.
    Web_Shop shop(account, Shop_World{Console_Streams{keyboard, screen, -1, -1, atTerminal},
                                      catalogueOf(catalogue, diagnostics),
                                      [&](std::chrono::seconds time) {
                                        run.waits.push_back(time);
                                        run.shownAtWaits.push_back(screenBuffer.flushed());
                                      },
                                      [&](const std::string& username, bool accountName) {
                                        run.failedLogins.push_back({username, accountName});
                                      },
                                      Fault_Log(faults)});
    shop.runShop();
  }
  run.output = screenBuffer.str();
  run.diagnostics = diagnostics.str();
  run.faults = faults.str();
  return run;
}
