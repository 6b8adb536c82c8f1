// Linux and other systems without a graphics interface of their own: OpenGL only.
#include "app/renderer.hpp"

namespace velmora::app {

void add_native_renderers(std::vector<std::unique_ptr<Renderer>>&) {}

} // namespace velmora::app
