#include "app/window_icon.hpp"

#include <GLFW/glfw3.h>
#include <stb_image.h>

#include "app/window_icon_data.h"

namespace velmora::app {

std::vector<IconImage> window_icon_images() {
    std::vector<IconImage> images;
    for (unsigned i = 0; i < velmora_window_icon_png_count; ++i) {
        const velmora_embedded_file& file = velmora_window_icon_pngs[i];
        int w = 0, h = 0, channels = 0;
        unsigned char* pixels = stbi_load_from_memory(
            file.begin, static_cast<int>(file.end - file.begin), &w, &h, &channels, 4);
        if (!pixels) continue;
        IconImage image;
        image.width = w;
        image.height = h;
        image.rgba.assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        stbi_image_free(pixels);
        images.push_back(std::move(image));
    }
    return images;
}

void set_window_icon(GLFWwindow* window) {
    std::vector<IconImage> images = window_icon_images();
    if (images.empty()) return;
    std::vector<GLFWimage> glfw_images;
    for (IconImage& image : images)
        glfw_images.push_back({image.width, image.height, image.rgba.data()});
    // GLFW copies the pixels into the window's property before it returns.
    glfwSetWindowIcon(window, static_cast<int>(glfw_images.size()), glfw_images.data());
}

} // namespace velmora::app
