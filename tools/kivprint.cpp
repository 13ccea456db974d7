// kivprint: shows a saved printer stream as the printer would have printed it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "render/render.h"

namespace {

// Makes one pass from command line to output: run parses the options, loads the whole input into
// memory, has kiv::render_stream build a PrintDocument, and sends it to standard output as text or
// to write_output for a named file. Problems travel back as return values instead of ending the
// process on the spot, so main can hand the status to kiv::cli_close_stdout. The output name is
// checked before any input is opened, and write_output relies on that check when it takes the name
// apart.
constexpr char kUsage[] =
    "usage: kivprint [--profile epson|brother|tandy|toshiba] [--stock paper|label-A..label-F]\n"
    "                [-o OUT.pdf|OUT.png|OUT.txt|-] [FILE]\n"
    "       kivprint --help | --version\n"
    "\n"
    "Renders a stream of printer bytes (FILE, default kivprn.prn; - reads standard\n"
    "input) into pages: a PDF, PNG pages (OUT.png, OUT-2.png, ...) or plain text\n"
    "(the default, to standard output with -o - or without -o). The profile is the\n"
    "printer type the stream was made for (default epson); label stock gives each\n"
    "label a page of its own size (A mailing 3-1/2 x 15/16, B 2-3/4 x 2-3/4,\n"
    "C 2-3/4 x 1-15/16, D 4 x 1-7/16, E 4-3/4 x 1-1/4, F 3.5 x 1-7/16).\n"
    "Bytes the profile does not know are shown in hex, <1B 78>, and counted.\n"
    "An output file is written under a temporary name and renamed when\n"
    "complete, so a failure leaves an earlier file of that name as it was.\n"
    "Exit status: 0 done, 2 on errors.\n";

int fail(const std::string& message) {
  std::fprintf(stderr, "kivprint: %s\n", kiv::shown(message).c_str());
  return 2;
}

int usage_error(const std::string& why) { return kiv::cli_usage_error("kivprint", why); }

// fread returns 0 both at the end of input and on an error, so only ferror tells them apart. After
// a failure, out still holds the bytes read before it.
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

// Page n (from 0) of a PNG output: NAME.png, NAME-2.png, ...
std::string png_page(const std::string& path, size_t page) {
  if (page == 0) return path;
  // The number goes before the last dot, so page 1 of "a.b.png" becomes "a.b-2.png". The path must
  // contain a dot; both names used by write_output end in an extension.
  const size_t dot = path.rfind('.');
  return path.substr(0, dot) + "-" + std::to_string(page + 1) + path.substr(dot);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains the searched string
  // is not replaced again. An empty search string would match at every position and the loop would
  // not end.
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

bool write_text(const std::string& text, const std::string& path, std::string& error) {
  std::FILE* o = std::fopen(path.c_str(), "wb");
  if (!o) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // Cleared so that a value left by an earlier call is not reported as the cause of this failure.
  errno = 0;
  // The flush pushes buffered bytes out here, so that a full disk shows up as a write failure
  // while errno still describes it.
  const bool written = std::fwrite(text.data(), 1, text.size(), o) == text.size() && std::fflush(o) == 0;
  // Saved at once because fclose may change errno. The message uses this copy when the write
  // failed, and the errno left by fclose when only the close failed.
  const int cause = errno;
  const bool closed = std::fclose(o) == 0;
  if (written && closed) return true;
  error = path + ": " + std::strerror(written ? errno : cause);
  return false;
}

// Writes the document to `out` by way of a temporary name beside it, so
// that a full disk never leaves a cut-off file under the name asked for.
int write_output(const kiv::PrintDocument& doc, const std::string& out) {
  const bool pdf = ends_with(out, ".pdf"), png = ends_with(out, ".png");
  // run accepts only names ending in .pdf, .png or .txt here, so the last four characters are the
  // extension and the subtraction cannot wrap.
  const std::string ext = out.substr(out.size() - 4);
  // For "out.pdf" this gives a name like "out.part4711.pdf". It lies in the same directory, so the
  // rename replaces a directory entry instead of moving data, and the extension stays last, where
  // png_page needs it.
  const std::string temp = out.substr(0, out.size() - 4) + ".part" +
                           std::to_string(std::random_device{}() % 1000000) + ext;
  // A document without pages still counts as one PNG, so its file is renamed or removed like the
  // others.
  const size_t pages = png ? std::max<size_t>(1, doc.pages.size()) : 1;
  std::string error;
  bool ok;
  if (pdf)
    ok = kiv::render_pdf(doc, temp, error) == 0;
  else if (png)
    ok = kiv::render_png(doc, temp, error) == 0;
  else
    ok = write_text(kiv::render_text(doc), temp, error);
  std::error_code ec;
  for (size_t page = 0; ok && page < pages; ++page) {
    std::filesystem::rename(png_page(temp, page), png_page(out, page), ec);
    if (ec) {
      ok = false;
      error = png_page(out, page) + ": " + ec.message();
    }
  }
  if (ok) return 0;
  // Pages already renamed no longer exist under the temporary name; the error_code overload lets
  // those removals pass without an exception.
  for (size_t page = 0; page < pages; ++page) std::filesystem::remove(png_page(temp, page), ec);
  // The message may name the temporary file, which the user never asked for, so the requested name
  // is put in its place.
  return fail(replaced(error, temp, out));
}

int run(int argc, char** argv) {
  kiv::PrinterProfile profile = kiv::PrinterProfile::epson;
  const kiv::PrintStock* stock = kiv::find_print_stock("paper");
  std::string out = "-", in = "kivprn.prn";
  // Kept apart from the name because in already holds a default; this flag alone shows that a file
  // was given.
  bool have_input = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--version") {
      return kiv::cli_version("kivprint");
    } else if (a == "--profile" || a == "--stock" || a == "-o") {
      if (!has_value) return usage_error(a + " needs a value");
      // The next argument is taken as the value even if it starts with a dash, which is what makes
      // "-o -" work.
      const std::string v = argv[++i];
      if (a == "-o") {
        out = v;
      } else if (a == "--stock") {
        stock = kiv::find_print_stock(v.c_str());
        if (!stock) return usage_error("unknown stock '" + v + "'");
      } else if (!kiv::find_printer_profile(v.c_str(), profile)) {
        return usage_error("unknown profile '" + v + "'");
      }
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" has size 1 and does not get here; it goes on as the input name for standard
      // input.
      return usage_error("unknown option " + a);
    } else if (have_input) {
      return usage_error("one input file at most; '" + a + "' is one too many");
    } else {
      in = a;
      have_input = true;
    }
  }
  if (out != "-" && !ends_with(out, ".pdf") && !ends_with(out, ".png") && !ends_with(out, ".txt"))
    return usage_error("output must end in .pdf, .png or .txt, or be -");
  std::vector<uint8_t> bytes;
  std::FILE* f = in == "-" ? stdin : std::fopen(in.c_str(), "rb");
  if (!f) return fail(in + ": " + std::strerror(errno));
  const bool ok = read_all(f, bytes);
  if (f != stdin) std::fclose(f);
  if (!ok) return fail(in + ": read error");

  const kiv::PrintDocument doc = kiv::render_stream(bytes, profile, *stock);
  // The note goes to standard error so it cannot mix with rendered text on standard output, and it
  // leaves the exit status alone.
  if (doc.unknown_sequences)
    std::fprintf(stderr, "kivprint: %d %s unknown to the profile, shown in hex\n", doc.unknown_sequences,
                 doc.unknown_sequences == 1 ? "byte or sequence" : "bytes or sequences");
  if (out != "-") return write_output(doc, out);
  const std::string text = kiv::render_text(doc);
  (void)std::fwrite(text.data(), 1, text.size(), stdout);  // checked when standard output closes
  return 0;
}

}  // namespace

// The argument is evaluated first, so run has finished all its writing before standard output is
// closed.
int main(int argc, char** argv) { return kiv::cli_close_stdout("kivprint", run(argc, argv)); }
