/*
 * Puts the state shared by the catalogue commands back by calling each owner's own reset;
 * session.reset() just overwrites its handles and window pointers and closes nothing.
 */
#include "catalog/catalog.h"
#include "catalog/form_fields.h"

namespace kiv {

void catalog_reset() {
  session.reset();
  cataloging.reset();
  catalog_fields().reset();
  form_windows().reset();
}

}  // namespace kiv
