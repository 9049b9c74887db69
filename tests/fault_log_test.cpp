// Fault_Log: which standard error counts as the customer's screen.
#include "Console/fault_log.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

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

}  // namespace
