/*
 * Builds the ordered chain of renderers and narrows it to those whose key equals the forced value,
 * or lists the keys on offer when none does.
 */
#include "app/renderer.hpp"

namespace velmora::app {

std::vector<std::unique_ptr<Renderer>> all_renderers() {
    std::vector<std::unique_ptr<Renderer>> chain;
    add_native_renderers(chain);
    chain.push_back(make_opengl3_renderer());
    chain.push_back(make_opengl2_renderer());
    return chain;
}

std::string_view renderer_keys() {
    return "d3d11|opengl3|opengl2";
}

RendererChoice choose_renderers(const char* forced) {
    RendererChoice choice;
    choice.chain = all_renderers();
    const std::string_view wanted = forced ? forced : "";
    if (wanted.empty()) return choice;
    std::erase_if(choice.chain, [&](const auto& r) { return r->key() != wanted; });
    if (choice.chain.empty()) {
        std::string keys;
        // The filter has emptied the chain, so the keys are read from a fresh one.
        for (const auto& r : all_renderers()) {
            // Skips the second "d3d11"; a substring search will do, as no key here is part of
            // another.
            if (keys.find(r->key()) != std::string::npos) continue;
            if (!keys.empty()) keys += ", ";
            keys += r->key();
        }
        choice.problem = "VELMORA_RENDERER=" + std::string(wanted) +
                         " names no renderer of this build (it has: " + keys + ")";
    }
    return choice;
}

} // namespace velmora::app
