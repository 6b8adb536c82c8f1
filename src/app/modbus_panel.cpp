// Placeholder until the Modbus panel is drawn.
#include "app/views.hpp"

namespace velmora::app {
void draw_modbus_panel(session::Session&) {}
} // namespace velmora::app
