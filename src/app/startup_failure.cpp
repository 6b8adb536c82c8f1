/*
 * Composes the text that both platforms' report_startup_failure() put in their message window,
 * using only string operations, so it works when no window or graphics could start.
 */
#include "app/startup_failure.hpp"

namespace velmora::app {

std::string startup_failure_text(const std::vector<std::string>& reasons) {
    std::string text = "Velmora串口工具无法打开窗口：没有一种图形接口能在这台电脑上启动。\n"
                       "本程序需要 OpenGL 2.0 或更高版本的显卡驱动（在 Windows 上也可用 "
                       "Direct3D 11）。请安装或更新显卡驱动后再试；远程桌面或虚拟机中请开启 3D "
                       "加速。\n\n"
                       "Velmora串口工具 cannot open its window: no graphics interface could be "
                       "started on this computer.\n"
                       "The program needs a graphics driver with OpenGL 2.0 or later (on Windows, "
                       "Direct3D 11 works as well). Please install or update the graphics "
                       "driver and try again; in a remote desktop or a virtual machine, turn on "
                       "3D acceleration.\n\n"
                       "系统的说明 / What the system said:";
    // The line break comes before each reason, so the text ends without one: "a" and "b" add "\n-
    // a\n- b", and an empty list leaves the heading bare.
    for (const std::string& r : reasons) text += "\n- " + r;
    return text;
}

} // namespace velmora::app
