#include "FixedMain/auth_log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AuthLogTest, FailedLoginMessageNamesTheOriginThenTheUserName) {
  const struct {
    const char* what;
    std::string username;
    std::string terminal;
    const char* sshClient;
    std::string message;
  } cases[] = {
      {"terminal", "anna", "/dev/pts/3", nullptr, "failed login on /dev/pts/3 for user 'anna'"},
      {"ssh with a terminal", "anna", "/dev/pts/3", "192.0.2.7 51234 22",
       "failed login on /dev/pts/3 from 192.0.2.7 port 51234 for user 'anna'"},
      {"ssh without a terminal", "anna", "", "2001:db8::7 51234 22",
       "failed login from 2001:db8::7 port 51234 for user 'anna'"},
      {"ssh address alone", "anna", "", "192.0.2.7", "failed login from 192.0.2.7 for user 'anna'"},
      {"pipe", "anna", "", nullptr, "failed login on standard input for user 'anna'"},
      {"empty SSH_CLIENT", "anna", "", "", "failed login on standard input for user 'anna'"},
      {"empty user name", "", "", nullptr, "failed login on standard input for user ''"},
      {"escape sequences in the user name", "\x1b[2J\x1b[31mroot\r\n", "/dev/tty1", nullptr,
       "failed login on /dev/tty1 for user '\\e[2J\\e[31mroot\\r\\n'"},
      {"control bytes in SSH_CLIENT", "anna", "", "10.0.0.1\x1b[0m 22\x07 22",
       "failed login from 10.0.0.1\\e[0m port 22\\a for user 'anna'"},
      {"long user name", std::string(100, 'x'), "", nullptr,
       "failed login on standard input for user '" + std::string(40, 'x') + "...'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(failedLoginMessage(c.username, c.terminal, c.sshClient), c.message);
  }
}

}  // namespace
