// The main window's icon. On X11 the program hands its window the embedded images itself,
// so the window has its icon whether or not the program was installed (a Wayland compositor
// and the desktop's launchers take it from the installed desktop entry instead). On Windows
// the window takes the executable's icon resource.
#pragma once

#include <vector>

struct GLFWwindow;

namespace velmora::app {

struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba; // width * height pixels, 4 bytes each, rows top down
};

// POSIX builds: the icon images embedded in the executable, decoded, smallest first. An
// image that does not decode is left out.
std::vector<IconImage> window_icon_images();

// Gives `window` the program's icon. A window system that cannot take one (Wayland) reports
// it through GLFW's error callback and nothing else happens. GUI thread.
void set_window_icon(GLFWwindow* window);

} // namespace velmora::app
