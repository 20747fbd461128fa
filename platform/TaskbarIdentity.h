#pragma once
// The identity under which the desktop groups the program's windows.

#include <string_view>

namespace pixelsieve::platform {

// Windows: SetCurrentProcessExplicitAppUserModelID(app_id), result ignored; call it before any
// window exists. Elsewhere: the desktop file name (app_id + ".desktop" is installed beside the
// icon), which Wayland and X11 task bars match windows against. Never fails.
void set_taskbar_identity(std::string_view app_id);

} // namespace pixelsieve::platform
