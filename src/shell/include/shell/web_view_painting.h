// How the web view draws its page. With a GPU, WebKit paints and composes the page's layers
// through GL. Without one, that GL is Mesa's software rasteriser: WebKit's GPU painting through
// it took a batch's window a processor and a half, and even with the painting on the processor,
// composing each frame through it cost the window 2.2 ms of processor per file of a batch
// (1.3 without) and turning a page in the organiser 640 ms (18 without). There the web view
// composes no layers: it paints on the processor, straight into the window.
#pragma once

#include <filesystem>
#include <string_view>

namespace tarnwick::shell {

enum class WebViewPainting {
  // Layers painted and composed through GL.
  composited,
  // No composited layers, no GL: painted on the processor.
  on_processor,
};

// True when GL can only be software: no GPU render node ("renderD…") in `device_folder`, or
// Mesa told to render in software (`always_software`, the value of LIBGL_ALWAYS_SOFTWARE: "1",
// "true", "y" or "yes" in any case).
bool gl_is_software(const std::filesystem::path& device_folder, std::string_view always_software);

// `on_processor` when `gl_is_software` holds for the machine's devices (/dev/dri) and its
// LIBGL_ALWAYS_SOFTWARE, else `composited`.
WebViewPainting choose_web_view_painting(const std::filesystem::path& device_folder = "/dev/dri");

}  // namespace tarnwick::shell
