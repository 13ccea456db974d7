/*
 * Feeds short printer byte streams to render_stream and checks the PrintDocument that comes out:
 * the attributes and positions of glyphs, the division into lines and pages, and the count of
 * sequences the profile does not know. Most streams are written out in the tests; others come from
 * the profile table and from the stored output of the label tests. Where the text is enough,
 * render_text turns the document into lines, with a form feed closing each page.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "render/render.h"
#include "tests/labels/golden_file.h"

namespace kiv {
namespace {

// The stock has to be a name find_print_stock knows, since its result is used at once. Taking a
// std::string lets a stream hold zero bytes.
PrintDocument render(const std::string& bytes, PrinterProfile p = PrinterProfile::epson,
                     const char* stock = "paper") {
  return render_stream({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, p,
                       *find_print_stock(stock));
}

// The attributes of the glyph printed for `mark` in a stream "on" + mark + "off" + "z".
struct AttrCase {
  PrinterProfile profile;
  // A std::string because one Epson code ends in a zero byte, which a plain C string would cut
  // off.
  std::string on;
  const char* off;
  uint8_t attr;
};

TEST(RenderStream, EachProfileCodeSetsAndClearsItsAttribute) {
  using P = PrinterProfile;
  // The same bytes differ by profile: ESC 0F sets condensed on Epson but ends double width on
  // Tandy, where 0F alone starts underline. Literals such as "\x1b" "E" are split because E is a
  // hex digit and would otherwise join the escape.
  const AttrCase cases[] = {
      {P::epson, "\x1bW1", "\x1bW0", kAttrWide},
      {P::epson, "\x1b\x0f", "\x1b\x12", kAttrCondensed},
      {P::epson, "\x1bG", "\x1bH", kAttrBold},
      {P::epson, "\x1b-1", "\x1b-0", kAttrUnderline},
      {P::epson, "\x1bS1", "\x1bT", kAttrSuper},
      {P::epson, std::string("\x1bS\0", 3), "\x1bT", kAttrSuper},
      {P::brother, "\x1bW1", "\x1bW0", kAttrWide},
      {P::brother, "\x0f", "\x12", kAttrCondensed},
      {P::brother, "\x1bG", "\x1bH", kAttrBold},
      {P::brother, "\x1b-1", "\x1b-0", kAttrUnderline},
      {P::tandy, "\x1b\x0e", "\x1b\x0f", kAttrWide},
      {P::tandy, "\x1b\x14", "\x1b\x13", kAttrCondensed},
      {P::tandy, "\x1b\x1f", "\x1b\x20", kAttrBold},
      {P::tandy, "\x0f", "\x0e", kAttrUnderline},
      {P::toshiba, "\x1b!", "\x1b\"", kAttrWide},
      {P::toshiba, "\x1b[", "\x1b]", kAttrCondensed},
      {P::toshiba, "\x1bK\x02", "\x1bM", kAttrBold},
      {P::toshiba, "\x1bI1", "\x1bJ0", kAttrUnderline},
      // What a user's own file for an Epson-family printer may hold.
      {P::epson, "\x1b" "E", "\x1b" "F", kAttrBold},
      {P::brother, "\x1b" "E", "\x1b" "F", kAttrBold},
      {P::epson, "\x1b" "4", "\x1b" "5", kAttrItalic},
      {P::brother, "\x1b" "4", "\x1b" "5", kAttrItalic},
      {P::epson, "\x1bW\x01", "\x1bW0", kAttrWide},
      {P::brother, "\x1b-\x01", "\x1b-0", kAttrUnderline},
      {P::brother, "\x1b\x0f", "\x1b\x12", kAttrCondensed},
      {P::epson, "\x0f", "\x12", kAttrCondensed},
  };
  for (const AttrCase& c : cases) {
    // The code shown is the second byte. For a one-byte code such as 0F that is the string's
    // closing zero, so the trace says 0.
    SCOPED_TRACE(std::string("profile ") + std::to_string(static_cast<int>(c.profile)) + " code " +
                 std::to_string(static_cast<unsigned char>(c.on[1])));
    const PrintDocument doc = render(c.on + "m" + c.off + "z", c.profile);
    ASSERT_EQ(doc.pages.size(), 1u);
    const auto& glyphs = doc.pages[0].lines.at(0).glyphs;
    // Two glyphs, 'm' and 'z', mean that the codes themselves left nothing on the page. 'z'
    // without attributes shows that the second code undid the first.
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_EQ(glyphs[0].ch, U'm');
    EXPECT_EQ(glyphs[0].attrs, c.attr);
    EXPECT_EQ(glyphs[1].attrs, 0);
    EXPECT_EQ(doc.unknown_sequences, 0);
  }
}

// Whatever the program sends a profile, its renderer knows.
TEST(RenderStream, EveryCodeOfEveryProfileIsKnownToItsOwnProfile) {
  // The table index is cast to PrinterProfile below, so the table and the enum have to keep the
  // same order.
  for (int type = 0; type < kPrinterProfiles; ++type) {
    const PrinterProfileInfo& p = kPrinterProfileTable[type];
    for (int role = 0; role < kPrinterCodes; ++role) {
      const std::string code(p.codes[static_cast<size_t>(role)]);
      // An empty code is a role the printer lacks; there is nothing to send for it.
      if (code.empty()) continue;
      SCOPED_TRACE(std::string(p.name) + " role " + std::to_string(role));
      const PrintDocument doc = render(code + "x", static_cast<PrinterProfile>(type));
      EXPECT_EQ(doc.unknown_sequences, 0);
      // The code may change how 'x' looks but may not print, move to another line or end the page.
      EXPECT_EQ(render_text(doc), "x\n\f");
    }
  }
}

TEST(RenderStream, ResetClearsEveryAttributeAndTheLineSpacing) {
  // Sets four attributes and a closer line spacing, then resets between 'a' and 'b' on the same
  // line. "A\x06" is split from "a" because that letter would be read as part of the hex escape.
  const PrintDocument epson = render("\x1bW1\x1bG\x1b-1\x1b\x0f\x1b" "A\x06" "a\x1b@b\r\nc");
  const auto& line = epson.pages[0].lines[0];
  EXPECT_EQ(line.glyphs[0].attrs, kAttrWide | kAttrBold | kAttrUnderline | kAttrCondensed);
  EXPECT_EQ(line.glyphs[1].attrs, 0);
  // Without the reset the second line would start at 1/12 inch, the spacing that ESC A with 6
  // sets.
  EXPECT_DOUBLE_EQ(epson.pages[0].lines[1].top, 1.0 / 6);
  const PrintDocument toshiba =
      render("\x1b!\x1bK\x02\x1bI1a\x1b\x1aIb", PrinterProfile::toshiba);
  EXPECT_EQ(toshiba.pages[0].lines[0].glyphs[1].attrs, 0);
}

TEST(RenderStream, PitchFollowsCondensedAndDoubleWidth) {
  // Ten pica characters fill an inch; condensed about 17; double width halves either.
  const PrintDocument doc = render("0123456789|\r\n\x1b\x0f" "0123456789|\r\n\x1bW1" "01234|");
  const auto& p = doc.pages[0].lines;
  EXPECT_NEAR(p[0].glyphs[10].x, 1.0, 1e-9);
  EXPECT_NEAR(p[1].glyphs[10].x, 10 / 17.125, 1e-9);
  // Condensed is still on from the line before, so each character is 2/17.125 inch wide and the
  // five before the bar take the room of ten condensed ones.
  EXPECT_NEAR(p[2].glyphs[5].x, 10 / 17.125, 1e-9);
}

TEST(RenderStream, LineSpacingDecidesHowManyLinesAPageHolds) {
  // The page is 11 inches long. At six lines to the inch it holds 66, so 70 lines leave 4 for a
  // second page; at twelve it holds 132, so 140 leave 8.
  std::string sixths, twelfths = "\x1b" "A\x06";
  for (int i = 0; i < 70; ++i) sixths += "x\r\n";
  for (int i = 0; i < 140; ++i) twelfths += "x\r\n";
  const PrintDocument a = render(sixths), b = render(twelfths);
  ASSERT_EQ(a.pages.size(), 2u);
  EXPECT_EQ(a.pages[0].lines.size(), 66u);
  ASSERT_EQ(b.pages.size(), 2u);
  EXPECT_EQ(b.pages[0].lines.size(), 132u);
}

TEST(RenderStream, FormFeedStartsANewPageAndEndsNoEmptyOne) {
  const PrintDocument doc = render("one\r\n\x0ctwo\r\n\x0c");
  ASSERT_EQ(doc.pages.size(), 2u);
  EXPECT_EQ(render_text(doc), "one\n\ftwo\n\f");
  // Form feeds before any text do count: the two empty pages are kept because something follows
  // them.
  EXPECT_EQ(render("\x0c\x0cthree").pages.size(), 3u);
}

TEST(RenderStream, LabelStockIsAPageOfItsOwnSize) {
  std::string six;
  // Seven lines, one more than the label holds, so the last has to move on to a second page.
  for (int i = 0; i < 7; ++i) six += "L\r\n";
  // A mailing label has a pitch of one inch: six lines, then the next label.
  const PrintDocument doc = render(six, PrinterProfile::epson, "label-A");
  ASSERT_EQ(doc.pages.size(), 2u);
  EXPECT_EQ(doc.pages[0].lines.size(), 6u);
  EXPECT_DOUBLE_EQ(doc.stock.width, 3.5);
}

TEST(RenderStream, UnknownBytesAreShownAndCounted) {
  // An unknown escape is shown with the byte after it as one unit and counted once. An escape at
  // the very end has no such byte and is shown alone. On Toshiba ESC W takes no argument, so the
  // '1' behind it prints as text.
  const struct {
    PrinterProfile profile;
    std::string bytes;
    std::string text;
  } cases[] = {
      {PrinterProfile::epson, "a\x1bZb", "a<1B 5A>b\n\f"},
      {PrinterProfile::epson, "a\x01", "a<01>\n\f"},
      {PrinterProfile::epson, "a\x1b", "a<1B>\n\f"},
      // Script codes belong to the Epson family only.
      {PrinterProfile::tandy, "\x1bT", "<1B 54>\n\f"},
      {PrinterProfile::toshiba, "\x1bW1", "<1B 57>1\n\f"},
  };
  for (const auto& c : cases) {
    const PrintDocument doc = render(c.bytes, c.profile);
    EXPECT_EQ(render_text(doc), c.text);
    EXPECT_EQ(doc.unknown_sequences, 1) << c.text;
  }
}

TEST(RenderText, OverprintKeepsTheMarksAndCodePageGlyphsBecomeUnicode) {
  // After the carriage return the second pass starts again at the first column. 'A' replaces 'a',
  // the underscore leaves 'b' standing, and 'c' fills the blank in the fourth column, which gives
  // "Ab c".
  EXPECT_EQ(render_text(render("ab  \rA_ c\r\n\xc4\xb3\r\n")), "Ab c\n─│\n\f");
}

TEST(RenderStream, EachLabelTypeFillsExactlyOnePageOfItsStock) {
  // The stock letters do not follow the type numbers: type 2 goes on label-E and type 3 on
  // label-C. The last case is a stream of three labels and so expects three pages.
  const struct {
    const char* golden;
    const char* stock;
    size_t pages;
  } cases[] = {
      {"type0_epson.txt", "label-A", 1}, {"type1_epson.txt", "label-B", 1},
      {"type2_epson.txt", "label-E", 1}, {"type3_epson.txt", "label-C", 1},
      {"type4_epson.txt", "label-F", 1}, {"type5_epson.txt", "label-D", 1},
      {"backup_type1_n3_epson.txt", "label-B", 3},
  };
  for (const auto& c : cases) {
    const std::string bytes = label_golden(c.golden);
    // Stops on an empty stream here, under the file's name, rather than letting it show up as a
    // wrong page count.
    ASSERT_FALSE(bytes.empty()) << c.golden;
    const PrintDocument doc = render(bytes, PrinterProfile::epson, c.stock);
    // A label longer than its stock would run over to a further page, and one whose closing lines
    // went past the end would add an empty one, so the exact count checks the length of the label
    // against its stock.
    EXPECT_EQ(doc.pages.size(), c.pages) << c.golden;
    EXPECT_EQ(doc.unknown_sequences, 0) << c.golden;
  }
}

}  // namespace
}  // namespace kiv
