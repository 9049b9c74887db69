#include "shop_process.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The shop refuses a shop.conf that its group or others may write, so the
// files are given the usual mode whatever the umask and the checkout made.
void ownerWritable(const fs::path& path) {
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
}

}  // namespace

Work_Dir::Work_Dir() {
  std::string pattern = (fs::temp_directory_path() / "webshop-test-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary directory");
  }
  dir = name.data();
}

Work_Dir::~Work_Dir() {
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

void Work_Dir::write(const std::string& name, const std::string& content) const {
  std::ofstream(dir / name, std::ios::binary) << content;
  ownerWritable(dir / name);
}

void Work_Dir::handTo(const std::optional<Run_As>& user) const {
  if (!user) {
    return;
  }
  const auto give = [&](const fs::path& path) {
    if (lchown(path.c_str(), user->uid, user->gid) != 0) {
      throw std::runtime_error("cannot give " + path.string() + " to another user");
    }
  };
  give(dir);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    give(entry.path());
  }
}

void Work_Dir::copyFixture(const std::string& fixture, const std::string& name) const {
  fs::copy_file(testsDir() / "fixtures" / fixture, dir / name,
                fs::copy_options::overwrite_existing);
  ownerWritable(dir / name);
}

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

Shop_Run runProgram(const std::string& program, const Work_Dir& dir, const std::string& input) {
  return runProgram(program, {}, dir, input);
}

Shop_Run runProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const Work_Dir& dir, const std::string& input,
                    const std::optional<Run_As>& user) {
  const fs::path io = dir.path() / ".io";
  fs::create_directory(io);
  std::ofstream(io / "in", std::ios::binary) << input;
  // The shell opens the files as the test's own user; setpriv then drops
  // to `user` just before the program starts.
  std::string command = "cd '" + dir.path().string() + "' && exec ";
  if (user) {
    command += "setpriv --reuid=" + std::to_string(user->uid) +
               " --regid=" + std::to_string(user->gid) + " --clear-groups -- ";
  }
  command += "'" + program + "'";
  for (const std::string& argument : arguments) {
    // Single-quoted for the shell, each quote inside as '\''.
    command += " '";
    for (const char c : argument) {
      command += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    command += '\'';
  }
  command += " < .io/in > .io/out 2> .io/err";
  const int raw = std::system(command.c_str());
  Shop_Run run;
  run.output = readFile(io / "out");
  run.diagnostics = readFile(io / "err");
  run.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  fs::remove_all(io);
  return run;
}

bool becomeUser(const Run_As& user) {
  return setgroups(0, nullptr) == 0 && setgid(user.gid) == 0 && setuid(user.uid) == 0;
}

std::optional<Run_As> userBoundByFileModes(std::string& whyNot) {
  whyNot.clear();
  if (geteuid() != 0) {
    return std::nullopt;
  }
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) {
    whyNot = "runs as root, who writes a file whatever its mode, and there is no user nobody";
    return std::nullopt;
  }
  const Run_As user{nobody->pw_uid, nobody->pw_gid};
  // A child tries what the programs will need: to become nobody and, as
  // nobody, to run the shop.
  const pid_t child = fork();
  if (child < 0) {
    throw std::runtime_error("cannot fork");
  }
  if (child == 0) {
    if (!becomeUser(user)) {
      _exit(1);
    }
    _exit(access(shopBinary().c_str(), X_OK) == 0 ? 0 : 2);
  }
  int status = 0;
  const bool ended = waitpid(child, &status, 0) == child && WIFEXITED(status);
  const int outcome = ended ? WEXITSTATUS(status) : -1;
  if (outcome == 1 || outcome == -1) {
    whyNot = "runs as root, who writes a file whatever its mode, and cannot become nobody here";
  } else if (outcome == 2) {
    whyNot =
        "runs as root, who writes a file whatever its mode, and nobody cannot run " + shopBinary();
  }
  return outcome == 0 ? std::optional<Run_As>(user) : std::nullopt;
}

bool isUtcTime(const std::string& text) {
  const std::string form = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != form.size()) {
    return false;
  }
  for (std::size_t at = 0; at < form.size(); ++at) {
    const bool matches =
        form[at] == 'd' ? text[at] >= '0' && text[at] <= '9' : text[at] == form[at];
    if (!matches) {
      return false;
    }
  }
  return true;
}

std::string shopBinary() { return WEBSHOP_BINARY; }

std::string passwdBinary() { return WEBSHOP_PASSWD_BINARY; }

std::string ordersBinary() { return WEBSHOP_ORDERS_BINARY; }

fs::path testsDir() { return WEBSHOP_TESTS_DIR; }
