/*
 * Resets the shared browser state, destroying its windows and pad before defaults overwrite their
 * handles.
 */
#include "dirbrowse/dirbrowse.h"

namespace kiv {

DirBrowser dir_state;

void DirBrowser::reset() {
  if (listing) win_destroy(&listing);
  if (blank) win_destroy(&blank);
  if (pad) pad_destroy(&pad);
  *this = DirBrowser{};
}

void dirbrowse_reset() { dir_state.reset(); }

}  // namespace kiv
