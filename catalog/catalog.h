// The catalogue subsystem: its schema, field buffers and value lists.
#pragma once

#include "catalog/schema.h"
