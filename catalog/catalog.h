// The catalogue subsystem: its schema, field buffers and value lists, and the
// state the application's commands share.
#pragma once

#include "catalog/schema.h"
#include "catalog/session.h"
#include "catalog/diskette.h"
#include "catalog/cataloging.h"
