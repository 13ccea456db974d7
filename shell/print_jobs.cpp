#include "shell/print_jobs.h"

#include <cctype>

#include "catalog/session.h"
#include "platform/printer.h"
#include "render/render.h"
#include "screen/screen.h"

namespace kiv {
namespace {

constexpr size_t kMsgWidth = 76;  // what the message box's middle row holds

// A notice on the message line; the key that answered it.
int notice_cut(const std::string& text) {
  return notice_over(session.windows.msgline.win, text.substr(0, kMsgWidth).c_str());
}

}  // namespace

int render_print_job(const std::string& bytes, const std::string& stock, const std::string& path,
                     std::string& error) {
  const PrintStock* s = find_print_stock(stock);
  if (!s) s = find_print_stock("paper");
  const PrintDocument doc =
      render_stream({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                    printer_profile_of_type(session.settings.printer_type), *s);
  return render_pdf(doc, path, error);
}

void finish_print_job() {
  std::string message;
  while (printer_job_end(message) != 0) {
    error_beep();
    if (notice_cut("Printer NOT READY .. " + message + "  <ENTER> retry <ESC>") == kKeyEsc) return;
  }
  if (message.empty()) return;
  // "printed to FILE" or "sent to print queue Q", said as a sentence.
  message[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(message[0])));
  notice_cut(message + " ... Press any key");
}

}  // namespace kiv
