// Terminal bytes -> PC keyboard events.
#include <cstring>

#include "platform/console.h"
#include "platform/cp437.h"

namespace kiv {
namespace {

constexpr char kEsc = 0x1B;

// Scan codes of the US keyboard for the printable ASCII characters.
int scan_for_ascii(int ch) {
  static const char* const kRows[] = {
      "\x02" "1!", "\x03" "2@", "\x04" "3#", "\x05" "4$", "\x06" "5%", "\x07" "6^",
      "\x08" "7&", "\x09" "8*", "\x0A" "9(", "\x0B" "0)", "\x0C" "-_", "\x0D" "=+",
      "\x10" "qQ", "\x11" "wW", "\x12" "eE", "\x13" "rR", "\x14" "tT", "\x15" "yY",
      "\x16" "uU", "\x17" "iI", "\x18" "oO", "\x19" "pP", "\x1A" "[{", "\x1B" "]}",
      "\x1E" "aA", "\x1F" "sS", "\x20" "dD", "\x21" "fF", "\x22" "gG", "\x23" "hH",
      "\x24" "jJ", "\x25" "kK", "\x26" "lL", "\x27" ";:", "\x28" "'\"", "\x29" "`~",
      "\x2B" "\\|", "\x2C" "zZ", "\x2D" "xX", "\x2E" "cC", "\x2F" "vV", "\x30" "bB",
      "\x31" "nN", "\x32" "mM", "\x33" ",<", "\x34" ".>", "\x35" "/?", "\x39" "  ",
  };
  for (const char* r : kRows)
    if (r[1] == ch || r[2] == ch) return static_cast<unsigned char>(r[0]);
  return 0;
}

KeyEvent make(int scan, int ascii) {
  return KeyEvent{scan * 256 + ascii, ascii ? ascii : -scan};
}

// Numbers of "CSI n ~" keys as VT220, xterm, rxvt, PuTTY and tmux send them.
int scan_for_tilde(int n) {
  switch (n) {
    case 1: case 7: return kScanHome;
    case 2: return kScanIns;
    case 3: return kScanDel;
    case 4: case 8: return kScanEnd;
    case 5: return kScanPgUp;
    case 6: return kScanPgDn;
    case 11: case 12: case 13: case 14: case 15: return kScanF1 + (n - 11);
    case 17: case 18: case 19: case 20: case 21: return kScanF1 + 5 + (n - 17);
    case 23: return kScanF11;
    case 24: return kScanF12;
    default: return 0;
  }
}

// Final letters of "CSI X", "CSI 1;m X" and "SS3 X".
int scan_for_final(char f) {
  switch (f) {
    case 'A': case 'a': return kScanUp;
    case 'B': case 'b': return kScanDown;
    case 'C': case 'c': return kScanRight;
    case 'D': case 'd': return kScanLeft;
    case 'H': return kScanHome;
    case 'F': return kScanEnd;
    case 'P': return kScanF1;
    case 'Q': return kScanF1 + 1;
    case 'R': return kScanF1 + 2;
    case 'S': return kScanF1 + 3;
    default: return 0;
  }
}

DecodeResult key(KeyEvent k, size_t consumed) {
  return DecodeResult{DecodeStatus::kKey, k, consumed};
}
DecodeResult need_more() { return DecodeResult{}; }
DecodeResult skip(size_t consumed) { return DecodeResult{DecodeStatus::kSkip, {}, consumed}; }

// A single byte or character without Esc in front.
DecodeResult decode_plain(std::string_view in, bool final) {
  const auto b = static_cast<unsigned char>(in[0]);
  if (b == 0x7F || b == 0x08) return key(make(kScanBackspace, 8), 1);
  if (b < 0x80) return key(key_for_char(b), 1);
  size_t len;
  bool valid;
  const char32_t cp = utf8_decode(in, len, valid);
  if (!valid) {
    // A cut character may still be completed by the next read.
    const size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 1;
    if (!final && need > in.size()) return need_more();
    return skip(1);
  }
  // Glyphs of the control codes would read as Enter, Esc or Ctrl keys.
  const int c = unicode_to_cp437(cp);
  if (c < 0x20) return skip(len);
  return key(KeyEvent{c, c}, len);
}

// "ESC [ params final", in[0..1] = ESC [.
DecodeResult decode_csi(std::string_view in, bool final) {
  // Linux console F1-F5: ESC [ [ A .. E.
  if (in.size() >= 3 && in[2] == '[') {
    if (in.size() < 4) return final ? skip(3) : need_more();
    const char f = in[3];
    if (f >= 'A' && f <= 'E') return key(key_for_scan(kScanF1 + (f - 'A')), 4);
    return skip(4);
  }
  size_t i = 2;
  int params[4] = {0, 0, 0, 0};
  int count = 0;
  bool private_marker = false;
  while (i < in.size()) {
    const char c = in[i];
    if (c >= '0' && c <= '9') {
      if (count == 0) count = 1;
      if (count <= 4) params[count - 1] = params[count - 1] * 10 + (c - '0');
    } else if (c == ';') {
      count = count == 0 ? 2 : count + 1;
    } else if (c == '<' || c == '>' || c == '?' || c == '=') {
      private_marker = true;
    } else if (c >= 0x40 && c <= 0x7E) {
      break;
    } else if (c >= 0x20 && c <= 0x2F) {
      // intermediate bytes
    } else {
      // Not a sequence after all: let the bytes be read on their own.
      return key(key_for_alt('['), 2);
    }
    ++i;
  }
  if (i >= in.size()) return final ? skip(in.size()) : need_more();
  const char f = in[i];
  const size_t used = i + 1;
  if (private_marker) return skip(used);
  int scan = 0;
  // rxvt marks Shift, Ctrl and Ctrl+Shift on "CSI n ~" keys with $, ^ and @.
  if (f == '~' || f == '$' || f == '^' || f == '@') scan = scan_for_tilde(params[0]);
  else if (params[0] <= 1) scan = scan_for_final(f);
  if (f == 'Z') return key(make(kScanTab, 0), used);  // Shift-Tab
  if (f == 'M' && count == 0) {
    // X10 mouse report: three more bytes follow.
    if (in.size() < used + 3) return final ? skip(in.size()) : need_more();
    return skip(used + 3);
  }
  if (!scan) return skip(used);
  return key(key_for_scan(scan), used);
}

// "ESC O final" (application cursor and keypad keys, VT100 F1-F4).
DecodeResult decode_ss3(std::string_view in, bool final) {
  size_t i = 2;
  while (i < in.size() && in[i] >= '0' && in[i] <= '9') ++i;  // modifier digits
  if (i >= in.size()) return final ? skip(in.size()) : need_more();
  const char f = in[i];
  if (f == 'M') return key(key_for_char(13), i + 1);
  const int scan = scan_for_final(f);
  if (!scan) return skip(i + 1);
  return key(key_for_scan(scan), i + 1);
}

}  // namespace

KeyEvent key_for_char(int ch) {
  ch &= 0xFF;
  switch (ch) {
    case 8: return make(kScanBackspace, 8);
    case 9: return make(kScanTab, 9);
    case 13: return make(kScanEnter, 13);
    case 10: return make(kScanEnter, 10);  // Ctrl-Enter
    case 27: return make(kScanEsc, 27);
    default: break;
  }
  if (ch == 0) return make(0x03, 0);  // Ctrl-@ (Ctrl-Space) has no character
  if (ch >= 1 && ch <= 26) return make(scan_for_ascii('a' + ch - 1), ch);
  if (ch >= 0x20 && ch < 0x7F) return make(scan_for_ascii(ch), ch);
  // Ctrl with [ \ ] ^ _ and characters outside ASCII have no key of their own.
  if (ch == 28) return make(0x2B, 28);
  if (ch == 29) return make(0x1B, 29);
  if (ch == 30) return make(0x07, 30);
  if (ch == 31) return make(0x0C, 31);
  return KeyEvent{ch, ch};
}

KeyEvent key_for_scan(int scan) { return make(scan & 0xFF, 0); }

KeyEvent key_for_code(int code) { return code < 0 ? key_for_scan(-code) : key_for_char(code); }

KeyEvent key_for_alt(int ch) {
  if (ch >= '1' && ch <= '9') return make(0x78 + (ch - '1'), 0);
  if (ch == '0') return make(0x81, 0);
  if (ch == '-') return make(0x82, 0);
  if (ch == '=') return make(0x83, 0);
  if (ch >= 1 && ch <= 26) ch = 'a' + ch - 1;  // Alt+Ctrl-letter: the letter
  const int scan = scan_for_ascii(ch);
  if (scan == 0) return key_for_char(ch);
  return make(scan, 0);
}

DecodeResult decode_key(std::string_view in, bool final, const std::vector<KeySequence>& table) {
  if (in.empty()) return need_more();
  if (in[0] == kEsc) {
    // The terminal description's own sequences come first, longest match.
    const KeySequence* best = nullptr;
    bool prefix = false;
    for (const auto& s : table) {
      if (s.bytes.size() < 2) continue;
      if (in.size() >= s.bytes.size() && in.compare(0, s.bytes.size(), s.bytes) == 0) {
        if (!best || s.bytes.size() > best->bytes.size()) best = &s;
      } else if (in.size() < s.bytes.size() && s.bytes.compare(0, in.size(), in) == 0) {
        prefix = true;
      }
    }
    if (prefix && !final) return need_more();
    if (best) return key(best->key, best->bytes.size());
    if (in.size() == 1) return final ? key(key_for_char(27), 1) : need_more();
    const char c = in[1];
    if (c == '[') {
      if (in.size() == 2) return final ? key(key_for_alt('['), 2) : need_more();
      return decode_csi(in, final);
    }
    if (c == 'O') {
      if (in.size() == 2) return final ? key(key_for_alt('o'), 2) : need_more();
      return decode_ss3(in, final);
    }
    if (c == kEsc) return key(key_for_char(27), 1);
    // Esc followed at once by another key: the terminal's way of saying Alt.
    if (static_cast<unsigned char>(c) < 0x80) return key(key_for_alt(c), 2);
    return key(key_for_char(27), 1);
  }
  if (!table.empty()) {
    for (const auto& s : table)
      if (s.bytes.size() == 1 && s.bytes[0] == in[0]) return key(s.key, 1);
  }
  return decode_plain(in, final);
}

DecodeResult decode_late_tail(std::string_view in, bool final, const std::vector<KeySequence>& table) {
  if (in.empty()) return need_more();
  if (in[0] != '[' && in[0] != 'O') return skip(0);
  std::string seq(1, kEsc);
  seq.append(in);
  const DecodeResult r = decode_key(seq, final, table);
  if (r.status == DecodeStatus::kNeedMore) return r;
  // Only a whole sequence counts; "[" or "O" on its own is the user's key.
  if (r.consumed <= 2) return skip(0);
  // A letter after "O" that ends no sequence is typed text too.
  if (in[0] == 'O' && r.status != DecodeStatus::kKey) return skip(0);
  DecodeResult tail = r;
  tail.consumed = r.consumed - 1;
  return tail;
}

}  // namespace kiv
