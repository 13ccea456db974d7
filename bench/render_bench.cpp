// Rendering speed: a 100-page report (60 lines a page, condensed detail lines
// under wide bold headings) to PDF, to text, and the stream interpretation alone.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "render/render.h"

namespace {

std::string report(int pages) {
  std::string s = "\x1b@";
  for (int p = 0; p < pages; ++p) {
    s += "\x1bW1\x1bGFilename Index Listing\x1bH\x1bW0\r\n";
    for (int line = 2; line < 60; ++line) {
      char buf[160];
      // A hex escape in a string takes in every hex digit that follows. These work because P and G
      // are not hex digits; text starting with A to F or a number would need a split literal. A
      // line comes to 101 bytes, well inside the buffer.
      std::snprintf(buf, sizeof buf,
                    "\x1b\x0fPAGE%04dLINE%02d.TXT   123456  12/21/126  10:30 am  %3d  %-40s\x1b\x12\r\n",
                    p, line, line, "A comment of a file on the diskette");
      s += buf;
    }
    s += "\x0c";
  }
  return s;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  const int pages = 100;
  const std::string bytes = report(pages);
  const auto* stock = kiv::find_print_stock("paper");
  auto t0 = std::chrono::steady_clock::now();
  const kiv::PrintDocument doc =
      kiv::render_stream({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                         kiv::PrinterProfile::epson, *stock);
  const double interpret = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  const std::string text = kiv::render_text(doc);
  const double as_text = seconds_since(t0);
  const std::string pdf = (std::filesystem::temp_directory_path() / "kiv_render_bench.pdf").string();
  std::string error;
  t0 = std::chrono::steady_clock::now();
  if (kiv::render_pdf(doc, pdf, error) != 0) {
    std::fprintf(stderr, "render_bench: %s\n", error.c_str());
    return 1;
  }
  // render_pdf starts from the finished document, so the interpretation time is added to give the
  // whole way from stream to PDF. The text figure leaves it out.
  const double as_pdf = seconds_since(t0) + interpret;
  std::filesystem::remove(pdf);
  std::printf("| rendering %d pages (%zu bytes) | seconds | pages/s |\n", pages, bytes.size());
  std::printf("|---|---|---|\n");
  std::printf("| interpret stream | %.4f | %.0f |\n", interpret, pages / interpret);
  std::printf("| to text          | %.4f | %.0f |\n", as_text, pages / as_text);
  std::printf("| stream to PDF    | %.4f | %.0f |\n", as_pdf, pages / as_pdf);
  std::printf("PDF goal under 1 s: %s\n", as_pdf < 1.0 ? "met" : "NOT met");
  // A missed goal is only printed; the status is 1 just when the PDF cannot be rendered.
  return 0;
}
