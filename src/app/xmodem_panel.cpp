// Placeholder until the XMODEM panel is drawn.
#include "app/views.hpp"

namespace velmora::app {
void draw_xmodem_panel(session::Session&, FileDialogs&) {}
} // namespace velmora::app
