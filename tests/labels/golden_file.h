// The label tests' golden printer files, decoded into the bytes printed.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace kiv {

// A newline is CR LF on paper, \e ESC, \xHH a byte, \\ a backslash; the
// file's last newline is no part of the output.
inline std::string label_golden(const std::string& name) {
  const char* root = std::getenv("KIV_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/tests/labels/golden/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (!text.empty() && text.back() == '\n') text.pop_back();
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      out += "\r\n";
    } else if (c == '\\' && i + 1 < text.size()) {
      const char e = text[++i];
      if (e == 'e') {
        out += '\x1B';
      } else if (e == 'x') {
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += e;
      }
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace kiv
