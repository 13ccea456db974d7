#include <gtest/gtest.h>

#include "platform/cell_writer.h"

namespace kiv {
namespace {

class Writer : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto& row : cells)
      for (auto& c : row) c = 0x0720;
    writer.render(cells, out);  // the first frame sends everything
    first = out;
    out.clear();
  }
  Cell cells[kConsoleRows][kConsoleCols];
  CellWriter writer;
  std::string out, first;
};

TEST_F(Writer, FirstFrameSendsEveryCellOnce) {
  // Auto-wrap is off, so each row begins with a move; its cells follow on.
  std::string want;
  for (int r = 0; r < kConsoleRows; ++r) {
    want += "\033[" + std::to_string(r + 1) + ";1H";
    if (r == 0) want += "\033[0;37;40m";
    want += std::string(80, ' ');
  }
  EXPECT_EQ(first, want + "\033[0m");
}

TEST_F(Writer, UnchangedFrameSendsNothing) {
  writer.render(cells, out);
  EXPECT_EQ(out, "");
}

TEST_F(Writer, OnlyChangedCellsAreSent) {
  cells[5][10] = 0x1E41;  // yellow A on blue
  cells[5][11] = 0x1E42;
  cells[7][0] = 0x70C4;   // black line on white
  writer.render(cells, out);
  EXPECT_EQ(out, "\033[6;11H\033[0;93;44mAB\033[8;1H\033[0;30;47m─\033[0m");
  out.clear();
  writer.render(cells, out);
  EXPECT_EQ(out, "");
}

TEST_F(Writer, AsciiStandInsWithoutUnicode) {
  writer.utf8 = false;
  cells[0][0] = 0x07C9;
  cells[0][1] = 0x07CD;
  cells[0][2] = 0x07B3;
  cells[0][3] = 0x07DB;
  writer.render(cells, out);
  EXPECT_EQ(out, "\033[1;1H\033[0;37;40m+-|#\033[0m");
}

TEST_F(Writer, MonochromeShadowIsBlankNotASolidBar) {
  writer.depth = ColourDepth::kMono;
  cells[3][4] = 0x00DB;  // full block, black on black
  writer.render(cells, out);
  EXPECT_EQ(out, "\033[4;5H\033[0m \033[0m");
}

TEST_F(Writer, InvalidatedFrameIsSentWhole) {
  writer.valid = false;
  writer.render(cells, out);
  EXPECT_EQ(out, first);
}

}  // namespace
}  // namespace kiv
