#include "shop_process.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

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
}

void Work_Dir::copyFixture(const std::string& fixture, const std::string& name) const {
  fs::copy_file(testsDir() / "fixtures" / fixture, dir / name,
                fs::copy_options::overwrite_existing);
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
                    const Work_Dir& dir, const std::string& input) {
  const fs::path io = dir.path() / ".io";
  fs::create_directory(io);
  std::ofstream(io / "in", std::ios::binary) << input;
  std::string command = "cd '" + dir.path().string() + "' && exec '" + program + "'";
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
