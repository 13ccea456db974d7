// The text-mode screen toolkit.
#pragma once

#include "platform/console.h"
#include "screen/video.h"
#include "screen/windows.h"
#include "screen/fields.h"
#include "screen/keys.h"
#include "screen/menus.h"
#include "screen/msgline.h"
#include "screen/pads.h"
