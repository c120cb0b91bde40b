// Marks the engine's exported entry points; everything else in libw_oxa is
// hidden (the modules build with -fvisibility=hidden).
#pragma once

#define OXA_EXPORT __attribute__((visibility("default")))
