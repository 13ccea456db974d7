/*
 * Checks the table between code page 437 and Unicode in both directions, then the string
 * conversions built on the same character set. Codes 1 to 255 must survive the round trip.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/cp437.h"

namespace kiv {
namespace {

TEST(Cp437, EveryCodeHasItsOwnGlyph) {
  std::set<char32_t> seen;
  // Code 0 is left out because it shows as a space, the glyph of 0x20, and would fail the
  // duplicate check.
  for (int i = 1; i < 256; ++i) {
    const char32_t cp = cp437_to_unicode(static_cast<uint8_t>(i));
    EXPECT_TRUE(seen.insert(cp).second) << "code " << i;
    EXPECT_EQ(unicode_to_cp437(cp), i) << "code " << i;
    EXPECT_FALSE(cp < 0x20 || cp == 0x7F) << "control character shown for code " << i;
  }
}

TEST(Cp437, KnownGlyphs) {
  const struct {
    int code;
    char32_t cp;
  } cases[] = {{0x01, 0x263A}, {0x10, 0x25BA}, {0x1A, 0x2192}, {0x7F, 0x2302},
               {0x82, 0x00E9}, {0xB0, 0x2591}, {0xB3, 0x2502}, {0xC4, 0x2500},
               {0xC9, 0x2554}, {0xDB, 0x2588}, {0xE1, 0x00DF}, {0xFE, 0x25A0}};
  for (const auto& c : cases) EXPECT_EQ(cp437_to_unicode(static_cast<uint8_t>(c.code)), c.cp);
  EXPECT_EQ(cp437_to_unicode(0), U' ');
}

TEST(Cp437, Utf8TextBecomesOneByteACharacter) {
  EXPECT_EQ(utf8_to_cp437("┤ DISK Kiv Main ├"), "\xb4 DISK Kiv Main \xc3");
  EXPECT_EQ(utf8_to_cp437("█▀"), "\xdb\xdf");
  // The euro sign is three bytes of UTF-8 but one character, so it leaves a single question mark.
  EXPECT_EQ(utf8_to_cp437("5€"), "5?");
  EXPECT_EQ(utf8_to_cp437("Ø"), "?");  // 0x9D is the yen sign here
  // Bytes that are not UTF-8 are code page bytes already.
  EXPECT_EQ(utf8_to_cp437("\x82t\xe9"), "\x82t\xe9");
  EXPECT_EQ(utf8_to_cp437("\xc0\xaf"), "\xc0\xaf");  // overlong '/', not a character
  EXPECT_EQ(cp437_to_utf8("\xc9\xcd\xbb"), "╔═╗");
}

}  // namespace
}  // namespace kiv
