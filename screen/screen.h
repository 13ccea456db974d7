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

namespace kiv {

// Puts every part of the toolkit back: pads, windows, keys, menus, video.
// Drops windows without touching the screen.
void screen_reset();

}  // namespace kiv
