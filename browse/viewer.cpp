#include "browse/viewer_internal.h"
#include "catalog/errors.h"
#include "catalog/records.h"
#include "screen/screen.h"

namespace kiv {

namespace {

// Next and Previous: on to the neighbour of the right kind. The end of the
// index sends the user back to the criteria; an engine error stays on the
// record on display.
ViewerStep step(const ViewerArgs& v, int (*move)(db_handle, index_handle), int edge,
                const char* edge_text) {
  mark_position(v);
  const int r = step_to_matching(v, move);
  if (r == kDbSuccess) return ViewerStep::kStay;
  back_to_mark(v);
  if (r == edge) {
    error_beep();
    notice_until_esc(edge_text);
    return ViewerStep::kNewCriteria;
  }
  return ViewerStep::kStay;
}

// Home and End: the first or last record of the right kind. In the header
// modes the first records of an index are entries; looking up the marker's
// key with the first record's other components skips them at once.
ViewerStep first(const ViewerArgs& v) {
  mark_position(v);
  bool found = false;
  if (db_first(v.db, v.ix) == kDbSuccess && load_current_record(v.db, v.ix) == kDbSuccess) {
    found = show_if_matching(v);
    if (!found) {
      set_marker(v.keys, v.position, v.marker);
      const int r = db_find(v.db, v.ix, v.keys);
      if ((r == kDbExact || r == kDbGreater) && load_current_record(v.db, v.ix) == kDbSuccess)
        found = show_if_matching(v) || step_to_matching(v, db_next) == kDbSuccess;
    }
  }
  if (!found) {
    error_beep();
    back_to_mark(v);
  }
  return ViewerStep::kStay;
}

ViewerStep last(const ViewerArgs& v) {
  mark_position(v);
  const int r = db_last(v.db, v.ix);
  bool found = false;
  if (r == kDbSuccess && load_current_record(v.db, v.ix) == kDbSuccess)
    found = show_if_matching(v) || step_to_matching(v, db_prev) == kDbSuccess;
  if (!found) {
    error_beep();
    back_to_mark(v);
  }
  return ViewerStep::kStay;
}

// Match: the next record with the key of the record on display. Equal keys
// stand together in the index, so the first different key ends the search.
ViewerStep match(const ViewerArgs& v) {
  if (!browse_state.shown) {
    error_beep();
    return ViewerStep::kStay;
  }
  mark_position(v);
  int r = db_next(v.db, v.ix);
  if (r == kDbSuccess) {
    const int eq = db_key_equals(v.db, v.ix, v.keys);
    r = eq == 1 ? kDbSuccess : eq == 0 ? kDbAfterLast : kDbFailure;
  }
  if (r == kDbSuccess) {
    if (load_current_record(v.db, v.ix) == kDbSuccess && show_if_matching(v)) return ViewerStep::kStay;
    back_to_mark(v);
    return ViewerStep::kStay;
  }
  error_beep();
  notice_until_esc(r == kDbAfterLast ? "No more MATCHES -End of file ... <ESC> to continue"
                                    : "No more MATCHES found ...  <ESC> to continue");
  return ViewerStep::kNewCriteria;
}

}  // namespace

ViewerStep thumb_view(db_handle db, index_handle ix, ValueList keys, index_handle ix2, ValueList keys2,
               const char* marker, int position) {
  const ViewerArgs v{db, ix, keys, ix2, keys2, marker, position};
  const ViewerStep start = search_start(db, ix, keys, marker, position);
  if (start != ViewerStep::kStay) return start;

  for (;;) {
    msg_line("│<E>dit │<D>elete │<N>ext│<M>atch│<P>revious│p<R>int│<Home>│<End>│<ESC> cancel");
    ViewerStep r = ViewerStep::kStay;
    switch (key_wait()) {
      case 'N': case 'n':
        r = step(v, db_next, kDbAfterLast, "End of File ...  <ESC> to continue");
        break;
      case 'P': case 'p':
        r = step(v, db_prev, kDbBeforeFirst, "Beginning of File ...  <ESC> to conitinue");
        break;
      case kKeyHome: r = first(v); break;
      case kKeyEnd: r = last(v); break;
      case 'M': case 'm': r = match(v); break;
      case 'E': case 'e': r = viewer_edit(v); break;
      case 'D': case 'd': r = viewer_delete(v); break;
      case 'R': case 'r': r = viewer_print(v); break;
      case kKeyEsc: r = ViewerStep::kEnd; break;
      default: break;
    }
    if (r != ViewerStep::kStay) return r;
  }
}

}  // namespace kiv
