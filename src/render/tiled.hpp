#pragma once
// Pictures of any size from a headless device: drawn in one piece where GL
// allows a target that large, otherwise in square tiles that each draw their
// part of the whole picture and are put together in memory. Tiles add up to
// exactly the picture drawn in one piece.

#include <memory>
#include <optional>
#include <string>

#include "render/egl_device.hpp"
#include "render/gl.hpp"
#include "render/image.hpp"

class LTRArtwork;

// `artwork` at `frame` as a `width` x `height` picture, drawn by `gl` on
// `device`, whose target is resized as needed (tiles of `tileSide` pixels when
// given, for checking; otherwise only where the picture exceeds GL's limit).
// Empty, with the reason in `error` when it is given, when GL cannot draw or
// read back the picture.
std::optional<LTRImage> LTRRenderPicture(LTRGL& gl, LTREGLDevice& device,
                                         const std::shared_ptr<LTRArtwork>& artwork,
                                         const LTRFrame& frame, int width, int height,
                                         int tileSide = 0, std::string* error = nullptr);
