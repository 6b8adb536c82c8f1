// Placeholder bodies until the automation sections are drawn.
#include "app/views.hpp"

namespace velmora::app {
void draw_quick_commands(session::Session&) {}
void draw_batch_send(session::Session&) {}
void draw_auto_reply(session::Session&) {}
void draw_send_history(session::Session&) {}
} // namespace velmora::app
