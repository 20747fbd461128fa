#pragma once
// The program's entry: taskbar identity, default font, splash, main window after at least
// 3000 ms in the saved geometry, event loop, and an exit that waits for a running worker.

#include <optional>
#include <string>

namespace pixelsieve::app {

class Application;
class RootWindow;
class SplashScreen;

inline constexpr int MIN_SPLASH_TIME_MS = 3000;
inline constexpr const char* myappid = "quillworks.image.single";

// Milliseconds still to wait after `elapsed_ms`: 3000 minus it, cut toward zero, never below 0.
int delay_ms(double elapsed_ms);

// Applies a saved geometry text to `root` before it is shown: size and position as saved;
// without a text, with an empty one or with one the window can't use, 700 x 500 placed by the
// window system.
void apply_initial_geometry(RootWindow& root, const std::optional<std::string>& geometry);

// Destroys the splash window when there is one, applies the main window's initial geometry and
// shows the root window.
void show_main_window(SplashScreen* splash, Application& app);

// Loads Qt's own texts in Japanese (qtbase_ja from Qt's translation folder) into the
// application, so that Qt's file and folder choosers and its standard buttons read in Japanese;
// false when they are not installed. Call once QApplication exists, before any dialog opens.
bool install_qt_translations();

// Runs the program; returns the exit status once the window has closed and no worker runs.
int run_desktop(int argc, char** argv);

} // namespace pixelsieve::app
