#include "catalog/catalog.h"
#include "labels/labels.h"
#include "labels/layouts.h"
#include "labels/output.h"

namespace kiv {

int print_label_alignment() {
  const int type = session.settings.label_type;
  const LabelLayout& layout = label_layout(type);
  LabelOut out;
  out.code(Code::reset);
  const std::string xs(static_cast<size_t>(layout.x_width), 'X');
  for (int i = 0; i < layout.x_lines; ++i) {
    out.text(xs);
    // Counted from 0 each time, the page never fills: no form feed.
    set_printer_line(0);
    set_printer_page(0);
    out.line_end();
  }
  if (type <= kLabel475x125) out.line_end();
  out.code(Code::reset);
  // The user judges the alignment on paper before answering the next question.
  return prn_end_run(out.failed() ? -1 : 0);
}

void label_alignment_item() {
  // A failing printer was shown in its window; the menu comes back either way.
  if (printer_ready_confirmed()) (void)print_label_alignment();
}

}  // namespace kiv
