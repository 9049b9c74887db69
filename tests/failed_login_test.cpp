// Refused logins of the built shop, through pipes: the wait before the
// welcome comes back, and the report to the system log.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "shop_process.h"
#include "system_log.h"

namespace {

// The shop with its standard input and output on pipes. With `devFolder`
// set, it runs in a mount namespace of its own in which that folder is /dev,
// so that its /dev/log is a socket the test listens on.
class Piped_Shop {
 public:
  Piped_Shop(const Work_Dir& dir, const char* sshClient,
             const std::filesystem::path& devFolder = {}) {
    int input[2];
    int output[2];
    if (pipe(input) != 0 || pipe(output) != 0) {
      return;
    }
    pid = fork();
    if (pid == 0) {
      dup2(input[0], STDIN_FILENO);
      dup2(output[1], STDOUT_FILENO);
      close(input[0]);
      close(input[1]);
      close(output[0]);
      close(output[1]);
      if (!devFolder.empty() && !useDevFolder(devFolder)) {
        _exit(kNoNamespace);
      }
      if (sshClient != nullptr) {
        setenv("SSH_CLIENT", sshClient, 1);
      } else {
        unsetenv("SSH_CLIENT");
      }
      const std::string program = shopBinary();
      if (chdir(dir.path().c_str()) == 0) {
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      }
      _exit(127);
    }
    close(input[0]);
    close(output[1]);
    keyboard = input[1];
    screen = output[0];
  }

  ~Piped_Shop() {
    if (pid > 0 && !reaped) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    for (const int fd : {keyboard, screen}) {
      if (fd >= 0) {
        close(fd);
      }
    }
  }

  Piped_Shop(const Piped_Shop&) = delete;
  Piped_Shop& operator=(const Piped_Shop&) = delete;

  bool started() const { return pid > 0 && keyboard >= 0 && screen >= 0; }

  void type(const std::string& keys) const {
    ASSERT_EQ(write(keyboard, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Reads the output until `text` has appeared, the output ends, or ten
  // seconds pass without it; returns all that was read.
  std::string readUntil(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (output.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (!readSome(100)) {
        break;
      }
    }
    return output;
  }

  // What the shop has written so far, reading what is waiting in the pipe.
  std::string written() {
    while (readSome(0)) {
    }
    return output;
  }

  // Waits for the shop to end; its raw wait status.
  int wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    reaped = true;
    return status;
  }

  pid_t process() const { return pid; }

 private:
  // False at the end of the output, or when nothing came within `timeoutMs`.
  bool readSome(int timeoutMs) {
    pollfd ready{screen, POLLIN, 0};
    if (poll(&ready, 1, timeoutMs) <= 0) {
      return timeoutMs > 0;
    }
    char chunk[4096];
    const ssize_t count = read(screen, chunk, sizeof chunk);
    if (count <= 0) {
      return false;
    }
    output.append(chunk, static_cast<std::size_t>(count));
    return true;
  }

  pid_t pid = -1;
  int keyboard = -1;
  int screen = -1;
  bool reaped = false;
  std::string output;
};

constexpr char kRefusal[] = "The username and/or password you have provided is invalid.\n\n";

// Whether process `pid` is asleep in nanosleep(2) or clock_nanosleep(2) now,
// as /proc shows the system call it is blocked in.
bool asleep(pid_t pid) {
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  return call >> number && (number == SYS_nanosleep || number == SYS_clock_nanosleep);
}

// The shop sleeps after the refusal, with the next user name already waiting,
// and the welcome does not come back while it does.
TEST(FailedLoginTest, ARefusedLoginWaitsBeforeTheWelcome) {
  const std::string account =
      "shopUsername = test\n"
      "shopPasswordHash = "
      "$y$j9T$AbCdEfGhIjKlMnOpQrStU0$UFazFhAB.JodIAvE0Rh3Yj3wzh0mQAecZGbaS5vSn3A\n";
  for (const std::string& delay : {std::string(), std::string("failedLoginDelay = 600\n")}) {
    SCOPED_TRACE(delay.empty() ? "default delay" : delay);
    Work_Dir dir;
    dir.write("shop.conf", account + delay);
    Piped_Shop shop(dir, nullptr);
    ASSERT_TRUE(shop.started());
    shop.type("test\nwrong\nexit\n");
    const std::string refused = shop.readUntil(kRefusal);
    ASSERT_NE(refused.find(kRefusal), std::string::npos) << refused;
    bool sleeping = asleep(shop.process());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!sleeping && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      sleeping = asleep(shop.process());
    }
    EXPECT_TRUE(sleeping);
    if (sleeping) {
      const std::string screen = shop.written();
      EXPECT_EQ(screen.substr(screen.size() - std::strlen(kRefusal)), kRefusal) << screen;
    }
  }
}

// Each refused login is one message at authpriv.notice (priority 10 * 8 + 5)
// under the shop's name and process id: where from, the account's user name
// or that the name was another, never the password nor another name.
TEST(FailedLoginTest, EachRefusedLoginIsReportedToTheSystemLog) {
  Work_Dir dir;
  dir.copyFixture("shop.conf", "shop.conf");
  const std::filesystem::path dev = dir.path() / "dev";
  std::filesystem::create_directory(dev);
  const Log_Listener log(dev / "log");
  ASSERT_TRUE(log.listening());
  Piped_Shop shop(dir, "192.0.2.7 51234 22", dev);
  ASSERT_TRUE(shop.started());
  shop.type("\x1b[31mmallory\nhunter2-secret\ntest\nwrong-too\ntest\n135\nA\nB\ne\nexit\n");
  const int status = shop.wait();
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace) {
    GTEST_SKIP() << "this system gives the test no mount namespace of its own (nor a user "
                    "namespace to make one in) for a /dev/log of its own";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string tag = "webshop[" + std::to_string(shop.process()) + "]: ";
  const std::vector<std::string> messages = log.messages();
  ASSERT_EQ(messages.size(), 2u);
  const std::string expected[] = {
      "failed login from 192.0.2.7 port 51234 for an unknown user name",
      "failed login from 192.0.2.7 port 51234 for user 'test'",
  };
  for (std::size_t counter = 0; counter < messages.size(); ++counter) {
    const std::string& message = messages[counter];
    EXPECT_EQ(message.rfind("<85>", 0), 0u) << message;
    EXPECT_NE(message.find(tag + expected[counter]), std::string::npos) << message;
    EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
    EXPECT_EQ(message.find("wrong-too"), std::string::npos) << message;
    EXPECT_EQ(message.find("mallory"), std::string::npos) << message;
  }
}

}  // namespace
