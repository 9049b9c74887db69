#include "Text/visible_text.h"

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0
// when there is none (a stray continuation byte, an overlong form, a
// surrogate, a value past U+10FFFF, or a sequence cut short).
std::size_t utf8SequenceLength(std::string_view text) {
  const auto byte = [&text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;   // the range of the second byte, narrowed for
  unsigned char high = 0xBF;  // the lead bytes that would allow bad forms
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) {
    return 0;
  }
  for (std::size_t at = 2; at < length; ++at) {
    if (byte(at) < 0x80 || byte(at) > 0xBF) {
      return 0;
    }
  }
  return length;
}

void appendEscape(std::string& out, unsigned char byte) {
  constexpr char kHexDigits[] = "0123456789abcdef";
  switch (byte) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\v':
      out += "\\v";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    case 0x1B:
      out += "\\e";
      return;
    default:
      out += "\\x";
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0xF];
  }
}

}  // namespace

void appendVisible(std::string& out, std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
      ++at;
      continue;
    }
    const std::size_t length = byte >= 0x80 ? utf8SequenceLength(text.substr(at)) : 0;
    // U+0080 to U+009F, the C1 controls, are 0xC2 0x80 to 0xC2 0x9F in UTF-8.
    const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
    if (length == 0 || c1) {
      appendEscape(out, byte);
      ++at;
      continue;
    }
    out.append(text, at, length);
    at += length;
  }
}

std::string visible(std::string_view text) {
  std::string out;
  appendVisible(out, text);
  return out;
}

std::string quoteForDiagnostic(std::string_view text) {
  std::string out = visible(text.substr(0, kQuotedBytes));
  if (text.size() > kQuotedBytes) {
    out += "...";
  }
  return out;
}

std::string oneLineForDiagnostic(std::string_view text, std::size_t bound) {
  std::string line;
  for (const char character : text) {
    if (character == '\n' || character == '\r' || character == '\t' || character == ' ') {
      if (!line.empty() && line.back() != ' ') {
        line += ' ';
      }
    } else {
      line += character;
    }
  }
  while (!line.empty() && line.back() == ' ') {
    line.pop_back();
  }
  if (line.size() <= bound) {
    return visible(line);
  }
  // Not in the middle of a UTF-8 sequence: back over continuation bytes.
  std::size_t cut = bound;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0U) == 0x80U) {
    --cut;
  }
  return visible(std::string_view(line).substr(0, cut)) + "...";
}

void appendVerbatim(std::string& out, std::string_view text) { out += text; }

Outside_Text_Writer consoleTextWriter(bool atTerminal) {
  // At a terminal a control character in a name could clear the screen or
  // recolour it for the next customer; through a pipe the bytes stay as they
  // are, for whatever reads them.
  return atTerminal ? appendVisible : appendVerbatim;
}
