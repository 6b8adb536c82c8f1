// Placeholder until the chart is drawn.
#include "app/views.hpp"

namespace velmora::app {
void draw_plot_view(session::Session&) {}
} // namespace velmora::app
