/*
 * Feeds raw terminal bytes to the key decoder and checks which PC key comes out, in two encodings,
 * and how many bytes were taken for it. The flag passed with the bytes decides how an unfinished
 * sequence is treated: false asks for more input, true settles it as a key or a skip. After a lone
 * Esc has been settled, decode_late_tail takes over and recognises the rest of a split sequence
 * without its Esc. A table of sequences handed to decode_key goes before the built-in ones. The
 * last test checks the key_for_ builders directly, without any decoding.
 */
#include <gtest/gtest.h>

#include "platform/console.h"

namespace kiv {
namespace {

struct Case {
  // Only a label for the failure trace; decode_key never sees it, so one byte string must mean the
  // same key on whichever terminal sends it.
  const char* terminal;
  // A std::string because the Ctrl-Space row holds a zero byte, which would end a C string at
  // length 0.
  std::string bytes;
  // Scan code in the high byte, character in the low byte. A glyph from UTF-8 has no scan code: e
  // acute is just 0x82.
  int bios;
  // The character if the low byte of bios is not zero, else the negated scan code: 0x4800 has low
  // byte 0 and high byte 0x48 = 72, so -72.
  int code;
  // May be less than the length of bytes: "\x1b[Ax" is four bytes but takes 3, and the x stays for
  // the next call.
  size_t consumed;
};

// final = true: the bytes are all that arrived before the Esc timeout.
const Case kCases[] = {
    {"xterm", "\x1b[A", 0x4800, -72, 3},
    {"xterm", "\x1b[B", 0x5000, -80, 3},
    {"xterm", "\x1b[C", 0x4D00, -77, 3},
    {"xterm", "\x1b[D", 0x4B00, -75, 3},
    {"xterm", "\x1b[H", 0x4700, -71, 3},
    {"xterm", "\x1b[F", 0x4F00, -79, 3},
    {"xterm app", "\x1bOA", 0x4800, -72, 3},
    {"xterm app", "\x1bOH", 0x4700, -71, 3},
    {"xterm app", "\x1bOF", 0x4F00, -79, 3},
    {"xterm", "\x1bOP", 0x3B00, -59, 3},
    {"xterm", "\x1bOS", 0x3E00, -62, 3},
    {"xterm", "\x1b[15~", 0x3F00, -63, 5},
    {"xterm", "\x1b[21~", 0x4400, -68, 5},
    {"xterm", "\x1b[2~", 0x5200, -82, 4},
    {"xterm", "\x1b[3~", 0x5300, -83, 4},
    {"xterm", "\x1b[5~", 0x4900, -73, 4},
    {"xterm", "\x1b[6~", 0x5100, -81, 4},
    {"xterm ctrl", "\x1b[1;5A", 0x4800, -72, 6},
    {"xterm shift", "\x1b[1;2P", 0x3B00, -59, 6},
    {"xterm ctrl", "\x1b[5;5~", 0x4900, -73, 6},
    {"xterm", "\x1b[Z", 0x0F00, -15, 3},
    {"vt220", "\x1b[1~", 0x4700, -71, 4},
    {"vt220", "\x1b[4~", 0x4F00, -79, 4},
    {"vt220", "\x1b[17~", 0x4000, -64, 5},
    {"vt220", "\x1b[20~", 0x4300, -67, 5},
    {"linux", "\x1b[[A", 0x3B00, -59, 4},
    {"linux", "\x1b[[E", 0x3F00, -63, 4},
    {"rxvt", "\x1b[11~", 0x3B00, -59, 5},
    {"rxvt", "\x1b[14~", 0x3E00, -62, 5},
    {"rxvt", "\x1b[7~", 0x4700, -71, 4},
    {"rxvt", "\x1b[8~", 0x4F00, -79, 4},
    {"rxvt shift", "\x1b[a", 0x4800, -72, 3},
    {"rxvt ctrl", "\x1bOd", 0x4B00, -75, 3},
    {"rxvt ctrl", "\x1b[5^", 0x4900, -73, 4},
    {"tmux", "\x1b[1~", 0x4700, -71, 4},
    {"tmux", "\x1b[4~", 0x4F00, -79, 4},
    {"tmux alt", "\x1b[1;3D", 0x4B00, -75, 6},
    {"keypad enter", "\x1bOM", 0x1C0D, 13, 3},
    {"Esc alone", "\x1b", 0x011B, 27, 1},
    {"Esc Esc", "\x1b\x1b", 0x011B, 27, 1},
    {"Alt-S", "\x1bs", 0x1F00, -31, 2},
    {"Alt-S shifted", "\x1bS", 0x1F00, -31, 2},
    {"Alt-H", "\x1bh", 0x2300, -35, 2},
    {"Alt-1", "\x1b" "1", 0x7800, -120, 2},
    {"Alt-[ alone", "\x1b[", 0x1A00, -26, 2},
    {"letter", "a", 0x1E61, 97, 1},
    {"capital", "Q", 0x1051, 81, 1},
    {"digit", "7", 0x0837, 55, 1},
    {"blank", " ", 0x3920, 32, 1},
    {"Enter", "\r", 0x1C0D, 13, 1},
    {"Tab", "\t", 0x0F09, 9, 1},
    {"Backspace DEL", "\x7f", 0x0E08, 8, 1},
    {"Backspace BS", "\x08", 0x0E08, 8, 1},
    {"Ctrl-C", "\x03", 0x2E03, 3, 1},
    {"Ctrl-D", "\x04", 0x2004, 4, 1},
    {"Ctrl-P", "\x10", 0x1910, 16, 1},
    {"Ctrl-Q", "\x11", 0x1011, 17, 1},
    {"Ctrl-S", "\x13", 0x1F13, 19, 1},
    {"Ctrl-W", "\x17", 0x1117, 23, 1},
    {"Ctrl-Z", "\x1a", 0x2C1A, 26, 1},
    {"Ctrl-Space", std::string(1, '\0'), 0x0300, -3, 1},
    {"UTF-8 e acute", "\xc3\xa9", 0x82, 130, 2},
    {"UTF-8 box", "\xe2\x94\x80", 0xC4, 196, 3},
    {"sequence then more", "\x1b[Ax", 0x4800, -72, 3},
};

TEST(KeyDecoder, TerminalSequencesBecomePcKeys) {
  for (const Case& c : kCases) {
    const DecodeResult r = decode_key(c.bytes, true);
    SCOPED_TRACE(c.terminal);
    // An ASSERT, since the key fields mean something only for kKey; the first row that fails here
    // ends the whole test.
    ASSERT_EQ(r.status, DecodeStatus::kKey);
    EXPECT_EQ(r.key.bios, c.bios);
    EXPECT_EQ(r.key.code, c.code);
    EXPECT_EQ(r.consumed, c.consumed);
  }
}

TEST(KeyDecoder, WaitsForTheRestOfASequenceUntilTheTimeout) {
  // Each of these can still grow into a known sequence; "\xe2\x94" is the first two bytes of a
  // three-byte UTF-8 character.
  for (const char* prefix : {"\x1b", "\x1b[", "\x1b[1", "\x1b[1;5", "\x1bO", "\x1bO5", "\x1b[[", "\xe2\x94"}) {
    SCOPED_TRACE(prefix);
    EXPECT_EQ(decode_key(prefix, false).status, DecodeStatus::kNeedMore);
    // Leaves open whether the timeout yields a key or a skip; what matters is that the reader does
    // not wait forever.
    EXPECT_NE(decode_key(prefix, true).status, DecodeStatus::kNeedMore);
  }
  // With no bytes there is nothing to settle, so even the timeout leaves kNeedMore.
  EXPECT_EQ(decode_key("", true).status, DecodeStatus::kNeedMore);
}

TEST(KeyDecoder, AltLetterNeedsNoTimeout) {
  // Esc and "s" cannot begin a longer sequence, so the key is settled although more bytes may
  // follow.
  const DecodeResult r = decode_key("\x1bs", false);
  ASSERT_EQ(r.status, DecodeStatus::kKey);
  EXPECT_EQ(r.key.code, -31);
}

TEST(KeyDecoder, ReportsThatMeanNothingAreSkippedWhole) {
  // Pasted glyphs that share a code with a control key (♪ is 13, ← is 27)
  // must not act as Enter or Esc.
  for (const std::string s : {"\x1b[<0;10;5M", "\x1b[M !!", "\x1b[?1;2c", "\x1b[99~", "♪", "←", "☺"}) {
    const DecodeResult r = decode_key(s, true);
    // substr(1) drops the leading byte, so a failure message does not send a live Esc sequence to
    // the terminal.
    EXPECT_EQ(r.status, DecodeStatus::kSkip) << s.substr(1);
    // Taking less would leave bytes such as "0;10;5M" to be read as typed keys.
    EXPECT_EQ(r.consumed, s.size()) << s.substr(1);
  }
  // The literal is split because "\xffa" would be read as one hex escape. 0xFF cannot start a
  // UTF-8 character, so it alone is skipped and "a" stays for the next call.
  const DecodeResult bad = decode_key("\xff" "a", true);
  EXPECT_EQ(bad.status, DecodeStatus::kSkip);
  EXPECT_EQ(bad.consumed, 1u);
}

// What follows a lone Esc the timeout settled: the rest of a split sequence
// is that key, never the letters of a hot key.
struct TailCase {
  const char* what;
  std::string bytes;
  // kSkip has two meanings, told apart by consumed: above 0 the bytes are dropped, at 0 they are
  // no tail and are left for normal decoding.
  DecodeStatus status;
  int code;  // for kKey
  size_t consumed;
};
// The counts are one lower than in kCases because the Esc is already gone: "[D" takes 2 where
// "\x1b[D" takes 3.
const TailCase kTailCases[] = {
    {"Left split after Esc", "[D", DecodeStatus::kKey, -75, 2},
    {"Up, application mode", "OA", DecodeStatus::kKey, -72, 2},
    {"Del", "[3~", DecodeStatus::kKey, -83, 3},
    {"F5 then a letter", "[15~x", DecodeStatus::kKey, -63, 4},
    {"Ctrl-Left", "[1;5D", DecodeStatus::kKey, -75, 5},
    {"unknown sequence dropped", "[99~", DecodeStatus::kSkip, 0, 4},
    {"plain letter", "D", DecodeStatus::kSkip, 0, 0},
    {"another Esc", "\x1b", DecodeStatus::kSkip, 0, 0},
    {"[ alone, timed out", "[", DecodeStatus::kSkip, 0, 0},
    {"O alone, timed out", "O", DecodeStatus::kSkip, 0, 0},
    {"O and no final", "Oz", DecodeStatus::kSkip, 0, 0},
};

TEST(KeyDecoder, LateTailOfASplitSequenceIsThatKey) {
  for (const TailCase& c : kTailCases) {
    SCOPED_TRACE(c.what);
    const DecodeResult r = decode_late_tail(c.bytes, true);
    ASSERT_EQ(r.status, c.status);
    EXPECT_EQ(r.consumed, c.consumed);
    // Skip rows carry 0 as a filler code, which is not compared.
    if (c.status == DecodeStatus::kKey) {
      EXPECT_EQ(r.key.code, c.code);
    }
  }
  // Cut again by the link: wait for the rest instead of reading "[" or "1".
  for (const char* cut : {"[", "[1", "[1;5", "O"})
    EXPECT_EQ(decode_late_tail(cut, false).status, DecodeStatus::kNeedMore) << cut;
  // "D" cannot begin a tail, so nothing is taken even while more may come.
  EXPECT_EQ(decode_late_tail("D", false).consumed, 0u);
}

TEST(KeyDecoder, TerminalDescriptionComesFirst) {
  // The second entry contradicts the built-in meaning: kCases reads "\x1b[11~" as -59, here it
  // must become Home, -71.
  const std::vector<KeySequence> table = {{"\x1bOw", key_for_scan(kScanEnd)},
                                          {"\x1b[11~", key_for_scan(kScanHome)}};
  EXPECT_EQ(decode_key("\x1bOw", true, table).key.code, -79);
  EXPECT_EQ(decode_key("\x1b[11~", true, table).key.code, -71);
  // Not in the table, so the built-in sequences still apply beside it.
  EXPECT_EQ(decode_key("\x1b[12~", true, table).key.code, -60);
}

TEST(KeyEvents, CodesAndBiosCodesAgree) {
  EXPECT_EQ(key_for_code(-72), (KeyEvent{0x4800, -72}));
  EXPECT_EQ(key_for_code(27), (KeyEvent{0x011B, 27}));
  EXPECT_EQ(key_for_code('y'), (KeyEvent{0x1579, 'y'}));
  EXPECT_EQ(key_for_alt('h'), (KeyEvent{0x2300, -35}));
  // Zero is left out, as the decoder turns that byte into -3. 127 stays 127 here, although
  // decode_key turns the byte 0x7F into Backspace, 8.
  for (int ch = 1; ch < 128; ++ch) {
    const KeyEvent k = key_for_char(ch);
    EXPECT_EQ(k.bios & 0xFF, ch);
    EXPECT_EQ(k.code, ch);
  }
}

}  // namespace
}  // namespace kiv
