// The catalogue subsystem: its schema, field buffers and value lists, the
// state the application's commands share, and the operations every command
// uses to reach the catalogue.
#pragma once

#include "catalog/catalog_db.h"
#include "catalog/errors.h"
#include "catalog/mode_line.h"
#include "catalog/paths.h"
#include "catalog/prompts.h"
#include "catalog/records.h"
#include "catalog/schema.h"
#include "catalog/session.h"
#include "catalog/diskette.h"
#include "catalog/cataloging.h"

namespace kiv {

// Puts the catalogue layer back: the session, the cataloguing, the field
// buffers and the forms' windows.
void catalog_reset();

}  // namespace kiv
