// Fault_Log: which standard error counts as the customer's screen.
#include "Console/fault_log.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include <gtest/gtest.h>

namespace {

// A pseudo-terminal pair, closed at the end.
struct Terminal {
  Terminal() { openpty(&master, &slave, nullptr, nullptr, nullptr); }
  ~Terminal() {
    close(master);
    close(slave);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  int master = -1;
  int slave = -1;
};

TEST(FaultLogTest, OnlyTheTerminalTypedAtIsTheCustomersScreen) {
  const Terminal customers;
  const Terminal another;
  ASSERT_GE(customers.slave, 0);
  ASSERT_GE(another.slave, 0);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const int file = open("/dev/null", O_WRONLY | O_CLOEXEC);
  EXPECT_TRUE(Fault_Log::isCustomersScreen(customers.slave, customers.slave));
  // The same terminal opened twice is still the same screen.
  const int reopened = open(ttyname(customers.slave), O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_TRUE(Fault_Log::isCustomersScreen(customers.slave, reopened));
  EXPECT_FALSE(Fault_Log::isCustomersScreen(customers.slave, another.slave));
  EXPECT_FALSE(Fault_Log::isCustomersScreen(customers.slave, pipeEnds[1]));
  EXPECT_FALSE(Fault_Log::isCustomersScreen(customers.slave, file));
  EXPECT_FALSE(Fault_Log::isCustomersScreen(pipeEnds[0], customers.slave));
  for (const int fd : {pipeEnds[0], pipeEnds[1], file, reopened}) {
    close(fd);
  }
}

// Over ssh without a terminal (`ssh -T`, or a ForceCommand's door) sshd
// hands the shop pipes or a socket, and the customer's ssh shows standard
// error on their screen; a file the owner sent it to stays theirs, and
// without sshd's variables a pipe is the owner's own.
TEST(FaultLogTest, OverSshAPipeOrSocketForStandardErrorIsTheCustomersScreen) {
  const Terminal customers;
  ASSERT_GE(customers.slave, 0);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  int socketEnds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socketEnds), 0);
  std::FILE* const owners = std::tmpfile();
  ASSERT_NE(owners, nullptr);
  const int file = fileno(owners);
  const struct {
    const char* what;
    int input;
    int diagnostics;
    bool overSsh;
    bool atDoor;
  } cases[] = {
      {"ssh -T on pipes", pipeEnds[0], pipeEnds[1], true, true},
      {"ssh -T on a socket", socketEnds[0], socketEnds[1], true, true},
      {"over ssh, standard error into a file", pipeEnds[0], file, true, false},
      {"pipes without sshd", pipeEnds[0], pipeEnds[1], false, false},
      {"a socket without sshd", socketEnds[0], socketEnds[1], false, false},
      {"the terminal typed at", customers.slave, customers.slave, false, true},
      {"over ssh at a terminal, standard error into a file", customers.slave, file, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Fault_Log::isAtDoor(c.input, c.diagnostics, c.overSsh), c.atDoor);
  }
  for (const int fd : {pipeEnds[0], pipeEnds[1], socketEnds[0], socketEnds[1]}) {
    close(fd);
  }
  EXPECT_EQ(std::fclose(owners), 0);
}

// A reason names the book as shop.conf does; its control bytes are shown
// escaped.
TEST(FaultLogTest, ControlBytesOfAReasonAreShownEscaped) {
  std::ostringstream diagnostics;
  Fault_Log(diagnostics).report("a\x1b[2Jb.db: the order was not recorded (disk I/O error)");
  EXPECT_EQ(diagnostics.str(), "a\\e[2Jb.db: the order was not recorded (disk I/O error)\n");
}

TEST(FaultLogTest, SshdsVariablesTellASessionOfIts) {
  EXPECT_TRUE(Fault_Log::isSshSession("192.0.2.7 50112 192.0.2.1 22", nullptr));
  EXPECT_TRUE(Fault_Log::isSshSession(nullptr, "192.0.2.7 50112 22"));
  EXPECT_FALSE(Fault_Log::isSshSession(nullptr, nullptr));
  EXPECT_FALSE(Fault_Log::isSshSession("", ""));
}

}  // namespace
