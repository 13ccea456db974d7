/*
 * Checks rendered PDF and PNG files from the outside, as another program would read them. A
 * printer byte stream becomes a PrintDocument, which is written to a scratch directory; the PDF is
 * then read back with pdfinfo and pdftotext and compared with render_text of the same document.
 * Layout blanks and page breaks drop out of that comparison, so the page count is checked
 * separately. The PNG test looks at file names, signatures and the error for a path that cannot be
 * written.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "render/render.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

// The random suffix keeps runs at the same time apart. The caller owns the directory and removes
// it at the end of the test.
fs::path scratch(const char* name) {
  const fs::path dir =
      fs::temp_directory_path() / (std::string(name) + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  return dir;
}

// What a shell command prints on standard output.
std::string run(const std::string& command, const fs::path& dir) {
  // Each call overwrites the same file in dir. A command that fails gives an empty string, the
  // same as one that prints nothing, so callers treat empty output as failure.
  const fs::path out = dir / "command.out";
  if (std::system((command + " > '" + out.string() + "' 2>/dev/null").c_str()) != 0) return "";
  std::ifstream f(out, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Lines with their runs of blanks made one, blank lines dropped: a PDF reader
// places words by their position, not by the blanks between them.
std::vector<std::string> words_by_line(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Reading by words also swallows form feeds, which count as blanks. A line holding nothing but
    // a page break disappears, and "  Tray   Index " becomes "Tray Index".
    std::istringstream words(line);
    std::string w, joined;
    while (words >> w) joined += (joined.empty() ? "" : " ") + w;
    if (!joined.empty()) lines.push_back(joined);
  }
  return lines;
}

// A report as the program prints it: a wide bold heading, condensed detail
// lines, a form feed every 60 lines, code page line-drawing characters.
std::string report_stream(int records) {
  std::string s = "\x1b@";
  int line = 1;
  auto end_line = [&] {
    s += "\r\n";
    // The feed comes when the counter reaches 60, after 59 lines. Two of these are the heading and
    // its rule, which leaves 57 records to a page.
    if (++line == 60) {
      s += "\x0c";
      line = 1;
    }
  };
  for (int i = 0; i < records; ++i) {
    // The heading is written when a record is due at the top of a page, so records that end
    // exactly with a page leave no heading without detail lines.
    if (line == 1) {
      s += "\x1bW1\x1bGTray Index Summary\x1bH\x1bW0";
      end_line();
      // The code page's horizontal line, which render_text gives back as a Unicode character.
      s += std::string(40, '\xc4');
      end_line();
    }
    char buf[120];
    std::snprintf(buf, sizeof buf, "\x1b\x0f%3d  %-30s  Category%02d  %-15s\x1b\x12", i,
                  ("Diskette title " + std::to_string(i)).c_str(), i % 7, "Subject");
    s += buf;
    end_line();
  }
  return s + "-End of report-\r\n\x0c";
}

TEST(RenderPdf, APdfReaderReadsBackTheTextLineForLine) {
  const fs::path dir = scratch("kivrender");
  if (run("command -v pdftotext pdfinfo", dir).empty()) GTEST_SKIP() << "poppler-utils missing";
  const std::string bytes = report_stream(130);
  const PrintDocument doc =
      render_stream({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                    PrinterProfile::epson, *find_print_stock("paper"));
  const std::string pdf = (dir / "report.pdf").string();
  std::string error;
  ASSERT_EQ(render_pdf(doc, pdf, error), 0) << error;

  // 130 records fill two pages of 57 and leave 16 for the third; the form feed that ends the
  // stream adds no page.
  EXPECT_NE(run("pdfinfo '" + pdf + "'", dir).find("Pages:           3"), std::string::npos);
  const std::string extracted = run("pdftotext -layout '" + pdf + "' -", dir);
  EXPECT_EQ(words_by_line(extracted), words_by_line(render_text(doc)));
  fs::remove_all(dir);
}

// The report tests' printer files, as the program prints them on two profiles.
TEST(RenderPdf, EveryReportOfTheReportTestsReadsBackAsItsText) {
  const fs::path dir = scratch("kivreports");
  if (run("command -v pdftotext pdfinfo", dir).empty()) GTEST_SKIP() << "poppler-utils missing";
  const char* root = std::getenv("KIV_SOURCE_DIR");
  int reports = 0;
  // Uses the current directory when the variable is not set. A missing directory throws here, so
  // the test cannot pass without its input.
  for (const auto& e : fs::directory_iterator(fs::path(root ? root : ".") / "tests/reports/golden")) {
    if (e.path().extension() != ".prn") continue;
    const std::string name = e.path().filename().string();
    std::ifstream in(e.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The file name decides the profile. The wrong one would misread control codes, which the
    // check for unknown sequences below helps to reveal.
    const PrinterProfile profile =
        name.find("tandy") != std::string::npos ? PrinterProfile::tandy : PrinterProfile::epson;
    const PrintDocument doc = render_stream(
        {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, profile, *find_print_stock("paper"));
    const std::string pdf = (dir / (name + ".pdf")).string();
    std::string error;
    ASSERT_EQ(render_pdf(doc, pdf, error), 0) << error;
    // The newline closes the number, so a count of 1 does not match 12.
    EXPECT_NE(run("pdfinfo '" + pdf + "'", dir).find("Pages:           " + std::to_string(doc.pages.size()) + "\n"),
              std::string::npos) << name;
    EXPECT_EQ(words_by_line(run("pdftotext -layout '" + pdf + "' -", dir)), words_by_line(render_text(doc)))
        << name;
    EXPECT_EQ(doc.unknown_sequences, 0) << name;
    ++reports;
  }
  // Guards against a loop that found few files or none and so passed without checking much.
  EXPECT_GE(reports, 10);
  fs::remove_all(dir);
}

TEST(RenderPng, EveryPageGetsItsOwnFile) {
  const fs::path dir = scratch("kivpng");
  const std::string bytes = "one\x0ctwo\x0cthree";
  const PrintDocument doc =
      render_stream({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                    PrinterProfile::epson, *find_print_stock("label-B"));
  std::string error;
  ASSERT_EQ(render_png(doc, (dir / "label.png").string(), error), 0) << error;
  // The first page keeps the given name and later ones get their number before the extension. The
  // third page has no form feed after it and still gets its file.
  for (const char* name : {"label.png", "label-2.png", "label-3.png"}) {
    std::ifstream f(dir / name, std::ios::binary);
    char magic[4] = {};
    f.read(magic, 4);
    // A PNG file starts with one byte outside ASCII and then these three letters. If the file is
    // missing, the array stays zero and the comparison fails.
    EXPECT_EQ(std::string(magic + 1, 3), "PNG") << name;
  }
  EXPECT_FALSE(fs::exists(dir / "label-4.png"));
  // The directory does not exist and is not created: the call fails and its message names the
  // path.
  EXPECT_EQ(render_png(doc, (dir / "missing" / "x.png").string(), error), -1);
  EXPECT_NE(error.find("missing"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kiv
