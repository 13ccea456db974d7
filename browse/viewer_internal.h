// What the viewer's parts share: the search it runs and small helpers over
// the marker component and the message line.
#pragma once

#include "browse/browse.h"

namespace kiv {

struct ViewerArgs {
  db_handle db;
  index_handle ix;
  ValueList keys;
  index_handle ix2;
  ValueList keys2;
  const char* marker;
  int position;
};

// The marker component's buffer begins with the marker's letter, in either case.
bool marker_matches(ValueList keys, int position, const char* marker);
void set_marker(ValueList keys, int position, const char* marker);

// Shows the loaded record when it is of the marker's kind; true when shown.
bool show_if_matching(const ViewerArgs& v);

// Moves with step until a record of the marker's kind is loaded and shown (1),
// or the step or a load stops (its result).
int step_to_matching(const ViewerArgs& v, int (*step)(db_handle, index_handle));

// Marks the record on display before an action; back_to_mark returns to it
// when the action showed nothing, so the index stands on that record again.
void mark_position(const ViewerArgs& v);
void back_to_mark(const ViewerArgs& v);

// Viewer actions.
ViewerStep viewer_edit(const ViewerArgs& v);
ViewerStep viewer_delete(const ViewerArgs& v);
ViewerStep viewer_print(const ViewerArgs& v);

}  // namespace kiv
