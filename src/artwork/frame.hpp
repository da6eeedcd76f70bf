#pragma once
// The frame record: everything the shader needs to draw one artwork at one
// moment, 112 bytes, seven rows of four floats (lanes x, y, z, w).
//
//   row 0 progress     picture width px*, picture height px*, drawn up to (plies), plies
//   row 1 camera       elevation, azimuth (radians), sway, height of the time axis
//   row 2 primary      white's colour r, g, b (0 ... 1), 1
//   row 3 secondary    black's colour r, g, b (0 ... 1), 1
//   row 4 look         style (0 ... 3), half-life, weight*, width scale
//   row 5 orientation  inspection turn, a unit quaternion x, y, z, w (w scalar)
//   row 6 zoom         inspection zoom factor, tile x px*, tile y px*, viewport side px*
//
// (*) written by the renderer just before each draw; 0 in the artwork's record.
// The picture is the target, unless the target holds one part (a tile) of a
// picture: then the tile's lower-left corner in it and the side of the square
// viewport round the whole picture; all 0 for a target that is the picture.

#include <cstddef>

struct LTRFloat4 {
  float x = 0, y = 0, z = 0, w = 0;
  friend bool operator==(const LTRFloat4&, const LTRFloat4&) = default;
};

struct LTRFrame {
  LTRFloat4 progress;
  LTRFloat4 camera;
  LTRFloat4 primary;
  LTRFloat4 secondary;
  LTRFloat4 look;
  LTRFloat4 orientation;
  LTRFloat4 zoom;
  friend bool operator==(const LTRFrame&, const LTRFrame&) = default;
};

static_assert(sizeof(LTRFloat4) == 16);
static_assert(sizeof(LTRFrame) == 112);
static_assert(offsetof(LTRFrame, progress) == 0);
static_assert(offsetof(LTRFrame, camera) == 16);
static_assert(offsetof(LTRFrame, primary) == 32);
static_assert(offsetof(LTRFrame, secondary) == 48);
static_assert(offsetof(LTRFrame, look) == 64);
static_assert(offsetof(LTRFrame, orientation) == 80);
static_assert(offsetof(LTRFrame, zoom) == 96);
