// A driver that types each line only after the shop has shown the prompt
// for it, as a person at a terminal or a program answering prompts does.
// The shop collects its output in a large buffer, so it must write out every
// prompt before it waits for input; otherwise shop and driver wait for each
// other forever, which the driver's poll() timeout turns into a failure.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>

#include "Account/password_hash.h"
#include "dialogue_text.h"
#include "shop_process.h"

namespace {

// Long enough for a password hash on a slow, busy machine; a hang only ends here.
constexpr int kReplyTimeoutMs = 20000;

enum class Transport { pipe, terminal };

void PrintTo(Transport transport, std::ostream* out) {
  *out << (transport == Transport::pipe ? "pipe" : "terminal");
}

// One line typed and the text the shop's answer must end with, the prompt
// it then waits at.
struct Exchange {
  std::string line;
  std::string replyEnd;
};

class Prompt_Test : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    // A shop that died must fail the test, not end it with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    folder.write("products.dat", "Desk_Lamp LX-200 19.99\nOffice_Chair OC-5 149\n");
    const std::string hash = newHash("428");
    ASSERT_FALSE(hash.empty());
    folder.write("shop.conf",
                 "shopUsername = anna\nshopPasswordHash = " + hash + "\nfailedLoginDelay = 0\n");
    startShop();
  }

  void TearDown() override {
    if (shopPid > 0) {
      kill(shopPid, SIGKILL);
      waitpid(shopPid, nullptr, 0);
    }
    if (toShop >= 0) {
      close(toShop);
    }
    if (fromShop >= 0 && fromShop != toShop) {
      close(fromShop);
    }
  }

  // Starts the shop in the folder with its standard input and output on a
  // pipe each, or both on one terminal whose output is passed unchanged.
  void startShop() {
    int shopInput = -1;
    int shopOutput = -1;
    if (GetParam() == Transport::pipe) {
      int inputPipe[2];
      int outputPipe[2];
      ASSERT_EQ(pipe2(inputPipe, O_CLOEXEC), 0);
      ASSERT_EQ(pipe2(outputPipe, O_CLOEXEC), 0);
      shopInput = inputPipe[0];
      toShop = inputPipe[1];
      fromShop = outputPipe[0];
      shopOutput = outputPipe[1];
    } else {
      const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      ASSERT_GE(master, 0);
      ASSERT_EQ(grantpt(master), 0);
      ASSERT_EQ(unlockpt(master), 0);
      toShop = fromShop = master;
      shopInput = shopOutput = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
      ASSERT_GE(shopInput, 0);
      // Line breaks stay "\n" on the way out; echo stays on, as a person has it.
      struct termios settings {};
      ASSERT_EQ(tcgetattr(shopInput, &settings), 0);
      settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      ASSERT_EQ(tcsetattr(shopInput, TCSANOW, &settings), 0);
    }
    const std::string shop = shopBinary();
    shopPid = fork();
    ASSERT_GE(shopPid, 0);
    if (shopPid == 0) {
      if (GetParam() == Transport::terminal) {
        setsid();
        ioctl(shopInput, TIOCSCTTY, 0);
      }
      if (dup2(shopInput, STDIN_FILENO) < 0 || dup2(shopOutput, STDOUT_FILENO) < 0 ||
          chdir(folder.path().c_str()) != 0) {
        _exit(127);
      }
      execl(shop.c_str(), shop.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(shopInput);
    if (shopOutput != shopInput) {
      close(shopOutput);
    }
  }

  // Reads what the shop writes until it ends with `end`. Fails when the shop
  // falls silent first (it waits without having shown the end) or closes.
  void readReplyEndingWith(const std::string& end) {
    std::string reply;
    while (reply.size() < end.size() || reply.compare(reply.size() - end.size(), end.size(), end)) {
      pollfd ready{fromShop, POLLIN, 0};
      const int polled = poll(&ready, 1, kReplyTimeoutMs);
      if (polled < 0 && errno == EINTR) {
        continue;
      }
      ASSERT_EQ(polled, 1) << "the shop waits without having written the end of\n"
                           << end << "\nIt wrote:\n"
                           << reply;
      char chunk[4096];
      const ssize_t count = read(fromShop, chunk, sizeof chunk);
      if (count < 0 && errno == EINTR) {
        continue;
      }
      // A terminal whose other side has closed reads as EIO.
      ASSERT_GT(count, 0) << "the shop closed its output before writing the end of\n"
                          << end << "\nIt wrote:\n"
                          << reply;
      reply.append(chunk, static_cast<std::size_t>(count));
    }
  }

  void type(const std::string& line) {
    const std::string typed = line + "\n";
    ASSERT_EQ(write(toShop, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  }

  // Waits for the shop to end; its status, or -1 when it does not end in time.
  int exitStatus() {
    for (int waited = 0; waited < kReplyTimeoutMs; waited += 10) {
      int status = 0;
      if (waitpid(shopPid, &status, WNOHANG) == shopPid) {
        shopPid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(10 * 1000);
    }
    return -1;
  }

  Work_Dir folder;
  pid_t shopPid = -1;
  int toShop = -1;
  int fromShop = -1;
};

TEST_P(Prompt_Test, EveryPromptIsShownBeforeTheShopWaits) {
  const std::string menu = kMenu;
  const Exchange session[] = {
      {"anna", "Password > "},
      {"wrong",
       "The username and/or password you have provided is invalid.\n\n" + std::string(kWelcome)},
      {"anna", "Password > "},
      {"428", "Kindly provide your name for identification > "},
      {"Customer One", "Kindly provide your shipping address > "},
      {"Street 1", menu},
      {"b", "[Name: Office_Chair][Model: OC-5][Price: $149]\n" + menu},
      {"a", "[Number: 1][Name: Office_Chair][Model: OC-5][Price: $149]\nProduct number to add > "},
      {"1", "Product added.\n" + menu},
      {"d", "Total to Pay: 149\nProduct number to remove > "},
      {"7", "You have provided an invalid product number.\n" + menu},
      // Two options on one line: the shop must not wait after the first.
      {"b s", "Total to Pay: 149\n" + menu},
      {"c", "Invoice Number: 1000\nThank you for shopping\n\n" + std::string(kWelcome)},
  };
  ASSERT_NO_FATAL_FAILURE(readReplyEndingWith(kWelcome));
  for (const Exchange& exchange : session) {
    SCOPED_TRACE("after typing '" + exchange.line + "'");
    ASSERT_NO_FATAL_FAILURE(type(exchange.line));
    ASSERT_NO_FATAL_FAILURE(readReplyEndingWith(exchange.replyEnd));
  }
  type("exit");
  EXPECT_EQ(exitStatus(), 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, Prompt_Test,
                         ::testing::Values(Transport::pipe, Transport::terminal),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                           return info.param == Transport::pipe ? "Pipe" : "Terminal";
                         });

}  // namespace
