// kivprint: shows a saved printer stream as the printer would have printed it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "render/render.h"

namespace {

constexpr char kUsage[] =
    "usage: kivprint [--profile epson|brother|tandy|toshiba] [--stock paper|label-A..label-F]\n"
    "                [-o OUT.pdf|OUT.png|OUT.txt|-] [FILE]\n"
    "\n"
    "Renders a stream of printer bytes (FILE, default kivprn.prn; - reads standard\n"
    "input) into pages: a PDF, PNG pages (OUT.png, OUT-2.png, ...) or plain text\n"
    "(the default, to standard output with -o - or without -o). The profile is the\n"
    "printer type the stream was made for (default epson); label stock gives each\n"
    "label a page of its own size (A mailing 3-1/2 x 15/16, B 2-3/4 x 2-3/4,\n"
    "C 2-3/4 x 1-15/16, D 4 x 1-7/16, E 4-3/4 x 1-1/4, F 3.5 x 1-7/16).\n"
    "Bytes the profile does not know are shown in hex, <1B 78>, and counted.\n"
    "Exit status: 0 done, 2 on errors.\n";

int fail(const std::string& message) {
  std::fprintf(stderr, "kivprint: %s\n", message.c_str());
  return 2;
}

bool read_all(std::FILE* f, std::vector<uint8_t>& out) {
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  return !std::ferror(f);
}

bool ends_with(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  kiv::PrinterProfile profile = kiv::PrinterProfile::epson;
  const kiv::PrintStock* stock = kiv::find_print_stock("paper");
  std::string out = "-", in = "kivprn.prn";
  bool have_input = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--profile" && has_value) {
      if (!kiv::find_printer_profile(argv[++i], profile))
        return fail(std::string("unknown profile '") + argv[i] + "'");
    } else if (a == "--stock" && has_value) {
      stock = kiv::find_print_stock(argv[++i]);
      if (!stock) return fail(std::string("unknown stock '") + argv[i] + "'");
    } else if (a == "-o" && has_value) {
      out = argv[++i];
    } else if ((a.size() > 1 && a[0] == '-') || have_input) {
      std::fputs(kUsage, stderr);
      return 2;
    } else {
      in = a;
      have_input = true;
    }
  }
  std::vector<uint8_t> bytes;
  std::FILE* f = in == "-" ? stdin : std::fopen(in.c_str(), "rb");
  if (!f) return fail(in + ": " + std::strerror(errno));
  const bool ok = read_all(f, bytes);
  if (f != stdin) std::fclose(f);
  if (!ok) return fail(in + ": read error");

  const kiv::PrintDocument doc = kiv::render_stream(bytes, profile, *stock);
  if (doc.unknown_sequences)
    std::fprintf(stderr, "kivprint: %d %s unknown to the profile, shown in hex\n", doc.unknown_sequences,
                 doc.unknown_sequences == 1 ? "byte or sequence" : "bytes or sequences");
  std::string error;
  if (out == "-" || ends_with(out, ".txt")) {
    const std::string text = kiv::render_text(doc);
    std::FILE* o = out == "-" ? stdout : std::fopen(out.c_str(), "wb");
    if (!o) return fail(out + ": " + std::strerror(errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), o) == text.size();
    const bool closed = (o == stdout ? std::fflush(o) : std::fclose(o)) == 0;
    if (!written || !closed) return fail(out + ": write error");
  } else if (ends_with(out, ".pdf")) {
    if (kiv::render_pdf(doc, out, error)) return fail(error);
  } else if (ends_with(out, ".png")) {
    if (kiv::render_png(doc, out, error)) return fail(error);
  } else {
    return fail("output must end in .pdf, .png or .txt, or be -");
  }
  return 0;
}
