#include <cctype>

#include "browse/viewer_internal.h"
#include "catalog/errors.h"
#include "catalog/records.h"
#include "screen/screen.h"

namespace kiv {

namespace {

int upper(int c) { return std::toupper(static_cast<unsigned char>(c)); }

// Stepping back from a record of the other kind whose value components are
// empty and whose marker sorts below the one sought: every record before it
// has empty values and a smaller marker still, so none is of the kind sought.
bool nothing_of_kind_before(const ViewerArgs& v) {
  for (int i = 0; i < v.position; ++i)
    if (v.keys[i][0]) return false;
  return upper(v.keys[v.position][0]) < upper(v.marker[0]);
}

}  // namespace

bool marker_matches(ValueList keys, int position, const char* marker) {
  const char* value = keys[position];
  return value && upper(value[0]) == upper(marker[0]);
}

void set_marker(ValueList keys, int position, const char* marker) {
  // The key lists point at the field buffers; write through the buffer list
  // rather than casting the key list's constness away.
  for (char* const* b = field_buffers(); *b; ++b) {
    if (*b != keys[position]) continue;
    (*b)[0] = marker[0];
    (*b)[1] = '\0';
    return;
  }
}

bool show_if_matching(const ViewerArgs& v) {
  if (!marker_matches(v.keys, v.position, v.marker)) return false;
  show_record();
  browse_state.shown = true;
  return true;
}

int step_to_matching(const ViewerArgs& v, int (*step)(db_handle, index_handle)) {
  for (;;) {
    const int r = step(v.db, v.ix);
    if (r == kDbFailure) engine_error_window();
    if (r != kDbSuccess) return r;
    if (load_current_record(v.db, v.ix) != kDbSuccess) return kDbFailure;
    if (show_if_matching(v)) return kDbSuccess;
    // Files have no category or subject and diskettes no file name: they
    // stand together at the front of those indexes, not worth walking over.
    if (step == db_prev && nothing_of_kind_before(v)) return kDbBeforeFirst;
  }
}

void mark_position(const ViewerArgs& v) {
  // Marking an index that stands on no record would put it on one.
  browse_state.marked = browse_state.shown && db_mark(v.db, v.ix) == kDbSuccess;
}

void back_to_mark(const ViewerArgs& v) {
  if (!browse_state.shown) return;
  if (!browse_state.marked) {
    browse_state.shown = false;
    return;
  }
  if (db_goto_mark(v.db, v.ix) == kDbSuccess && load_current_record(v.db, v.ix) == kDbSuccess &&
      show_if_matching(v))
    return;
  browse_state.shown = false;
}


ViewerStep search_start(db_handle db, index_handle ix, ValueList keys, const char* marker, int position) {
  const ViewerArgs v{db, ix, keys, nullptr, nullptr, marker, position};
  browse_state.shown = false;
  browse_state.marked = false;
  msg_line("Searching ......... ");
  const int r = db_find(db, ix, keys);
  if (r == kDbExact) {
    if (load_current_record(db, ix) == kDbSuccess) show_if_matching(v);
    return ViewerStep::kStay;
  }
  if (r == kDbFailure) {
    error_beep();
    engine_error_window();
    return ViewerStep::kEnd;
  }
  if (r != kDbGreater || !marker_matches(keys, position, marker)) return ViewerStep::kStay;

  error_beep();
  msg_line("Exact MATCH not found .... Display Closest MATCH? <Y/N> ..   ");
  if (ask_yes_no() == YesNo::kNo) return ViewerStep::kNewCriteria;
  msg_line("");
  if (load_current_record(db, ix) != kDbSuccess) {
    error_beep();
    notice("BOI, EOI, or ERROR encountered ... Press any key");
    return ViewerStep::kNewCriteria;
  }
  // The closest key may belong to a record of the other kind; the nearest
  // one of the right kind follows it. Nothing of that kind up to the end
  // leaves nothing on display.
  if (!show_if_matching(v)) (void)step_to_matching(v, db_next);
  return ViewerStep::kStay;
}

}  // namespace kiv
