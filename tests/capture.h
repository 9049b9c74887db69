// Test helper: collects what the code under test writes to std::cout.
#ifndef WEBSHOP_TESTS_CAPTURE_H
#define WEBSHOP_TESTS_CAPTURE_H

#include <iostream>
#include <sstream>
#include <string>

class Capture_Stdout {
 public:
  Capture_Stdout() : previous(std::cout.rdbuf(captured.rdbuf())) {}
  ~Capture_Stdout() { std::cout.rdbuf(previous); }
  Capture_Stdout(const Capture_Stdout&) = delete;
  Capture_Stdout& operator=(const Capture_Stdout&) = delete;

  // Everything written so far; starts collecting afresh.
  std::string take() {
    std::string text = captured.str();
    captured.str("");
    return text;
  }

 private:
  std::ostringstream captured;
  std::streambuf* previous;
};

#endif  // WEBSHOP_TESTS_CAPTURE_H
