// The text-mode screen toolkit.
#pragma once

#include "platform/console.h"
#include "screen/video.h"
#include "screen/windows.h"
