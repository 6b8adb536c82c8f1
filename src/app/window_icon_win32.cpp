#include "app/window_icon.hpp"

#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

namespace velmora::app {

// The executable's icon resource (id 1, assets/velmora.rc) at the two sizes Windows shows:
// the title bar and task switcher (small) and the taskbar (big).
void set_window_icon(GLFWwindow* window) {
    HWND hwnd = glfwGetWin32Window(window);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!hwnd || !instance) return;
    const struct {
        WPARAM which;
        int metric_x, metric_y;
    } slots[] = {{ICON_SMALL, SM_CXSMICON, SM_CYSMICON}, {ICON_BIG, SM_CXICON, SM_CYICON}};
    for (const auto& slot : slots) {
        HANDLE icon =
            LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(slot.metric_x),
                       GetSystemMetrics(slot.metric_y), LR_DEFAULTCOLOR | LR_SHARED);
        if (icon) SendMessageW(hwnd, WM_SETICON, slot.which, reinterpret_cast<LPARAM>(icon));
    }
}

} // namespace velmora::app
