// Shows the key codes the program receives for each key pressed, to check a
// terminal's keyboard. q twice ends it; s twice leaves the screen until Enter,
// as a child program would.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/command_line.h"
#include "platform/console.h"

namespace {

// Text past the last column is dropped, not wrapped. A cell holds the attribute in its high byte
// and the character in its low one: 'K' (0x4B) with attribute 0x1F gives 0x1F4B.
void put_text(int col, int row, const std::string& s, int attr) {
  for (size_t i = 0; i < s.size() && col + static_cast<int>(i) < kiv::kConsoleCols; ++i)
    kiv::console_put(col + static_cast<int>(i), row,
                     static_cast<kiv::Cell>(attr << 8 | static_cast<unsigned char>(s[i])));
}

void say_terminated() { std::fputs("keyprobe: terminated\n", stderr); }

void leave_until_enter() {
  kiv::console_suspend();
  std::fputs("keyprobe: left the screen; press Enter to go back\n", stdout);
  std::fflush(stdout);
  char line[256];
  if (!std::fgets(line, sizeof line, stdin)) return;
  kiv::console_resume();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kiv;
  if (argc > 1) {
    const std::string arg = argv[1];
    if (arg == "--help" || arg == "-h") {
      std::fputs("usage: keyprobe\n       keyprobe --help | --version\n\n"
                 "Shows the key code each key of the terminal gives, as the program\n"
                 "reads it. q twice ends; s twice leaves the screen until Enter.\n", stdout);
      return cli_close_stdout("keyprobe", 0);
    }
    if (arg == "--version" && argc == 2) return cli_close_stdout("keyprobe", cli_version("keyprobe"));
    // "--version" with something after it passes this test, so the next line can name the extra
    // word: for "--version x", argc is 3 and x is reported.
    if (arg.size() > 1 && arg[0] == '-' && arg != "--version") return cli_usage_error("keyprobe", "unknown option " + arg);
    return cli_usage_error("keyprobe", "takes no arguments; '" + std::string(argc == 2 ? arg : argv[2]) + "' is one too many");
  }
  if (!console_open_terminal()) {
    std::fprintf(stderr, "keyprobe: %s\n", console_error().c_str());
    return 1;
  }
  console_set_exit_hook(say_terminated);
  put_text(0, 0, "Key probe: press keys; q twice ends, s twice leaves the screen.", 0x1F);
  int row = 2, last = 0;
  for (;;) {
    const KeyEvent k = console_read_key();
    char line[64];
    std::snprintf(line, sizeof line, "bios=%04X code=%-5d", k.bios & 0xFFFF, k.code);
    // Blanks the row first, since after a wrap it still holds an older key's line.
    put_text(0, row, std::string(79, ' '), 0x07);
    put_text(0, row, line, 0x07);
    // From the bottom row the list goes back to row 2, so the heading in row 0 stays.
    row = row >= kConsoleRows - 1 ? 2 : row + 1;
    if (k.code == 'q' && last == 'q') break;
    if (k.code == 's' && last == 's') {
      leave_until_enter();
      // Forgets the second s; otherwise a single s after coming back would leave the screen again.
      last = 0;
      continue;
    }
    last = k.code;
  }
  console_close();
  return cli_close_stdout("keyprobe", 0);
}
