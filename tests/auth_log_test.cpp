/*
 * Runs a table of user names, terminals and SSH client strings through failedLoginMessage and
 * compares each whole message, so a change of a single character in the wording fails here.
 */
#include "Account/auth_log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AuthLogTest, FailedLoginMessageNamesTheOriginThenTheUserName) {
  const struct {
    const char* what;
    std::string username;
    // When false, the typed name must stay out of the message: "hunter2-secret" yields only "an
    // unknown user name".
    bool accountName;
    // Empty means no terminal; the origin is then the SSH address, or "standard input" if there is
    // none either.
    std::string terminal;
    const char* sshClient;
    std::string message;
  } cases[] = {
      {"terminal", "anna", true, "/dev/pts/3", nullptr,
       "failed login on /dev/pts/3 for user 'anna'"},
      {"ssh with a terminal", "anna", true, "/dev/pts/3", "192.0.2.7 51234 22",
       "failed login on /dev/pts/3 from 192.0.2.7 port 51234 for user 'anna'"},
      {"ssh without a terminal", "anna", true, "", "2001:db8::7 51234 22",
       "failed login from 2001:db8::7 port 51234 for user 'anna'"},
      {"ssh address alone", "anna", true, "", "192.0.2.7",
       "failed login from 192.0.2.7 for user 'anna'"},
      {"pipe", "anna", true, "", nullptr, "failed login on standard input for user 'anna'"},
      {"empty SSH_CLIENT", "anna", true, "", "", "failed login on standard input for user 'anna'"},
      {"escape sequences in the account's name", "\x1b[2J\x1b[31mroot\r\n", true, "/dev/tty1",
       nullptr, "failed login on /dev/tty1 for user '\\e[2J\\e[31mroot\\r\\n'"},
      {"control bytes in SSH_CLIENT", "anna", true, "", "10.0.0.1\x1b[0m 22\x07 22",
       "failed login from 10.0.0.1\\e[0m port 22\\a for user 'anna'"},
      {"long account name", std::string(100, 'x'), true, "", nullptr,
       "failed login on standard input for user '" + std::string(40, 'x') + "...'"},
      // Most often the password, typed at the user name prompt.
      {"another user name", "hunter2-secret", false, "/dev/pts/3", nullptr,
       "failed login on /dev/pts/3 for an unknown user name"},
      {"empty user name", "", false, "", nullptr,
       "failed login on standard input for an unknown user name"},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ lets the loop go on after a mismatch, so the trace tells which row failed.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(failedLoginMessage(c.username, c.accountName, c.terminal, c.sshClient), c.message);
  }
}

}  // namespace
