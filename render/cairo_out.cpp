/*
 * Draws a PrintDocument with cairo, either as one PDF holding all pages or as one PNG file per
 * page. Both writers pass their pages to draw_page, which splits the lines into runs of like
 * glyphs and has draw_run place them. Positions stay in inches until they are drawn, then become
 * points; the PNG writer scales its context so that the same point-based drawing fits its pixels.
 * A cairo failure comes back as -1 with the path and cairo's reason in the error string.
 */
#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <memory>

#include "platform/cp437.h"
#include "render/render.h"

namespace kiv {
namespace {

constexpr double kPoints = 72.0;      // per inch
constexpr double kPngDpi = 150.0;
constexpr char kFont[] = "DejaVu Sans Mono";
// DejaVu Sans Mono advances 0.602 em, so this size gives ten characters an inch.
constexpr double kFontSize = 0.1 * kPoints / 0.602;
constexpr double kBaseline = 0.15;  // below a line's top, inches: the ascenders just fit

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// Glyphs that follow each other with the same attributes are drawn as one
// string: far fewer calls, and text extraction sees words, not letters.
struct Run {
  double x, advance;
  uint8_t attrs;
  // Counted apart from the text, whose UTF-8 bytes can outnumber its characters.
  int count;
  std::string text;
};

std::vector<Run> runs_of(const PrintLine& line) {
  std::vector<Run> runs;
  for (const PrintGlyph& g : line.glyphs) {
    if (!runs.empty()) {
      Run& r = runs.back();
      // Three glyphs of 0.1 inch from x = 0 expect the next at 0.3. One printed over them after a
      // carriage return sits at 0 and starts a new run. The tolerance absorbs rounding, as glyph
      // positions may come from repeated addition rather than this product.
      const double next_x = r.x + r.advance * r.count;
      if (r.attrs == g.attrs && r.advance == g.advance && std::abs(next_x - g.x) < 1e-6) {
        utf8_append(r.text, g.ch);
        ++r.count;
        continue;
      }
    }
    runs.push_back(Run{g.x, g.advance, g.attrs, 1, {}});
    utf8_append(runs.back().text, g.ch);
  }
  return runs;
}

void draw_run(cairo_t* cr, const Run& r, double left, double baseline) {
  const bool super = (r.attrs & kAttrSuper) != 0;
  cairo_save(cr);
  cairo_select_font_face(cr, kFont, (r.attrs & kAttrItalic) ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         (r.attrs & kAttrBold) ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  // Lasts until the restore below, so the next run is black again.
  if (r.attrs & kAttrUnknown) cairo_set_source_rgb(cr, 0.8, 0.0, 0.0);
  const double y = baseline - (super ? 0.04 : 0.0);
  // Moving the origin before scaling keeps the position itself unstretched. A wide advance of 0.2
  // inch then scales the text by 2, a condensed one of 1/17.125 inch by about 0.58.
  cairo_translate(cr, (left + r.x) * kPoints, y * kPoints);
  // The character width comes from the print pitch; the height stays.
  cairo_scale(cr, r.advance / 0.1, super ? 0.6 : 1.0);
  cairo_set_font_size(cr, kFontSize);
  cairo_move_to(cr, 0, 0);
  cairo_show_text(cr, r.text.c_str());
  cairo_restore(cr);
  // Drawn after the restore, so the run's scaling changes neither the length nor the thickness of
  // the line. It stays at the normal baseline under superscript too.
  if (r.attrs & kAttrUnderline) {
    cairo_save(cr);
    cairo_set_line_width(cr, 0.7);
    cairo_move_to(cr, (left + r.x) * kPoints, (baseline + 0.02) * kPoints);
    cairo_rel_line_to(cr, r.advance * r.count * kPoints, 0);
    cairo_stroke(cr);
    cairo_restore(cr);
  }
}

void draw_page(cairo_t* cr, const PrintDocument& doc, const PrintPage& page) {
  // Glyph advances rounded to whole pixels would let a line outgrow its pitch.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (const PrintLine& line : page.lines)
    for (const Run& r : runs_of(line)) draw_run(cr, r, doc.stock.left_margin, line.top + kBaseline);
}

int status_error(cairo_status_t status, const std::string& path, std::string& error) {
  if (status == CAIRO_STATUS_SUCCESS) return 0;
  error = path + ": " + cairo_status_to_string(status);
  return -1;
}

// Pages count from 0: for "out.png" page 0 keeps the name and page 1 becomes "out-2.png". A dot
// before the last slash belongs to a directory, so "a.b/out" becomes "a.b/out-2".
std::string png_page_path(const std::string& path, size_t page) {
  if (page == 0) return path;
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = has_ext ? path.substr(0, dot) : path;
  return stem + "-" + std::to_string(page + 1) + (has_ext ? path.substr(dot) : "");
}

}  // namespace

int render_pdf(const PrintDocument& doc, const std::string& path, std::string& error) {
  Surface surface(cairo_pdf_surface_create(path.c_str(), doc.stock.width * kPoints,
                                           doc.stock.height * kPoints));
  // Cairo reports a failed creation through the surface's status, not a null pointer.
  if (status_error(cairo_surface_status(surface.get()), path, error)) return -1;
  Context cr(cairo_create(surface.get()));
  // A stream that prints nothing still makes a valid file of one blank page.
  const size_t pages = std::max<size_t>(1, doc.pages.size());
  for (size_t i = 0; i < pages; ++i) {
    if (i < doc.pages.size()) draw_page(cr.get(), doc, doc.pages[i]);
    cairo_show_page(cr.get());
  }
  cr.reset();
  // Finishing writes out what is still pending, so the status is read after it to catch late write
  // errors.
  cairo_surface_finish(surface.get());
  return status_error(cairo_surface_status(surface.get()), path, error);
}

int render_png(const PrintDocument& doc, const std::string& path, std::string& error) {
  // Adding 0.5 rounds to the nearest pixel: 2.75 inches make 412.5, hence 413.
  const int width = static_cast<int>(doc.stock.width * kPngDpi + 0.5);
  const int height = static_cast<int>(doc.stock.height * kPngDpi + 0.5);
  const size_t pages = std::max<size_t>(1, doc.pages.size());
  for (size_t i = 0; i < pages; ++i) {
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    if (status_error(cairo_surface_status(surface.get()), path, error)) return -1;
    Context cr(cairo_create(surface.get()));
    // A new RGB24 image is all zeros, which is black, so the paper must be painted before the
    // text.
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    cairo_scale(cr.get(), kPngDpi / kPoints, kPngDpi / kPoints);
    if (i < doc.pages.size()) draw_page(cr.get(), doc, doc.pages[i]);
    cr.reset();
    const std::string file = png_page_path(path, i);
    // A failure here stops the run but leaves the files of earlier pages in place; the message
    // names this page's file.
    if (status_error(cairo_surface_write_to_png(surface.get(), file.c_str()), file, error))
      return -1;
  }
  return 0;
}

}  // namespace kiv
