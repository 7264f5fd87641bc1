// How the web view paints its page. On a machine without a GPU, the GL that WebKit paints and
// composes with is Mesa's software rasteriser, through which WebKit's GPU painting of text and
// rows costs several times what its own processor painter does: a batch's changing rows then
// took a processor and a half of software GL and the window drew half as many frames. There,
// WebKit is asked to paint on the processor and to keep GL for composing the layers.
//
// Call before any thread starts: it may set an environment variable, which the web view's
// processes inherit.
#pragma once

#include <filesystem>
#include <string_view>

namespace tarnwick::shell {

// True when GL can only be software: no GPU render node ("renderD…") in `device_folder`, or
// Mesa told to render in software (`always_software`, the value of LIBGL_ALWAYS_SOFTWARE: "1",
// "true", "y" or "yes" in any case).
bool gl_is_software(const std::filesystem::path& device_folder, std::string_view always_software);

// Sets WEBKIT_SKIA_ENABLE_CPU_RENDERING to "1" when `gl_is_software` holds for the machine's
// devices (/dev/dri) and the environment does not already set it.
void choose_web_view_painting(const std::filesystem::path& device_folder = "/dev/dri");

}  // namespace tarnwick::shell
