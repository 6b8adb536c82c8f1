#include "app/window.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>
#include <imgui_impl_glfw.h>

#include "app/fonts.hpp"
#include "app/frame.hpp"
#include "app/panels.hpp"
#include "app/platform.hpp"
#include "app/renderer.hpp"
#include "app/startup_failure.hpp"
#include "app/ui.hpp"
#include "session/app_state.hpp"
#include "texts/texts.hpp"

namespace velmora::app {

namespace {

// A digest of everything ImGui asked to draw. Equal digests mean an identical picture, so an
// idle frame need not be rendered and presented again: with software OpenGL that keeps an
// idle window from costing a large share of a core. A full window of text is some 0.5 MB of
// vertices, hashed every frame, so the data is taken 32 bytes at a time in four independent
// lanes (the processor works on the four at once).
uint64_t digest(const ImDrawData& data, int fb_w, int fb_h) {
    uint64_t h = 1469598103934665603ull;
    auto step = [](uint64_t& lane, uint64_t w) {
        lane = (lane ^ w) * 0x9E3779B97F4A7C15ull;
        lane ^= lane >> 29;
    };
    auto mix = [&h, &step](const void* p, size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        size_t i = 0;
        uint64_t lanes[4] = {h, h ^ 0x243F6A8885A308D3ull, h ^ 0x13198A2E03707344ull,
                             h ^ 0xA4093822299F31D0ull};
        for (; i + 32 <= n; i += 32) {
            uint64_t w[4];
            std::memcpy(w, b + i, 32);
            for (int k = 0; k < 4; ++k) step(lanes[k], w[k]);
        }
        for (int k = 1; k < 4; ++k) step(lanes[0], lanes[k]);
        h = lanes[0];
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, b + i, 8);
            step(h, w);
        }
        for (; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
        step(h, n); // the length, so that moved bytes do not cancel out
    };
    mix(&fb_w, sizeof fb_w);
    mix(&fb_h, sizeof fb_h);
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList* list = data.CmdLists[n];
        mix(list->VtxBuffer.Data, static_cast<size_t>(list->VtxBuffer.size_in_bytes()));
        mix(list->IdxBuffer.Data, static_cast<size_t>(list->IdxBuffer.size_in_bytes()));
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            mix(&cmd.ClipRect, sizeof cmd.ClipRect);
            mix(&cmd.TextureId, sizeof cmd.TextureId);
            mix(&cmd.VtxOffset, sizeof cmd.VtxOffset);
            mix(&cmd.IdxOffset, sizeof cmd.IdxOffset);
            mix(&cmd.ElemCount, sizeof cmd.ElemCount);
        }
    }
    return h;
}

// A digest of the input ImGui sees at the start of a frame (pointer, buttons, wheel, keys,
// typed characters). A change means the user is doing something, and the picture answers in
// the same frame.
uint64_t input_digest(const ImGuiIO& io) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* p, size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    mix(&io.MousePos, sizeof io.MousePos);
    mix(io.MouseDown, sizeof io.MouseDown);
    mix(&io.MouseWheel, sizeof io.MouseWheel);
    mix(&io.MouseWheelH, sizeof io.MouseWheelH);
    mix(io.KeysDown, sizeof io.KeysDown);
    bool mods[] = {io.KeyCtrl, io.KeyShift, io.KeyAlt, io.KeySuper};
    mix(mods, sizeof mods);
    int typed = io.InputQueueCharacters.Size;
    mix(&typed, sizeof typed);
    return typed ? h ^ 0x5555 : h; // typed characters count even when they repeat
}

// Whether the user holds a key or a mouse button: ImGui repeats keys and follows drags by
// time, so frames go on at the frame pace meanwhile.
bool something_held(const ImGuiIO& io) {
    for (bool down : io.MouseDown)
        if (down) return true;
    for (bool down : io.KeysDown)
        if (down) return true;
    return false;
}

// The earliest timer deadline of all sessions, on the loop's clock.
std::optional<double> earliest_deadline(const session::AppState& state, double now_s) {
    std::optional<double> earliest;
    const auto now = std::chrono::steady_clock::now();
    for (const auto& s : state.sessions) {
        const std::optional<session::TimePoint> due = s->next_deadline();
        if (!due) continue;
        const double at = now_s + std::chrono::duration<double>(*due - now).count();
        if (!earliest || at < *earliest) earliest = at;
    }
    return earliest;
}

// The renderer that starts first, in a window of its own making; null when none does, with
// each one's reason in `failures`.
struct Started {
    GLFWwindow* window = nullptr;
    std::unique_ptr<Renderer> renderer;
};

Started start_renderer(std::vector<std::unique_ptr<Renderer>>& chain,
                       std::vector<std::string>& failures, std::thread& font_builder) {
    for (auto& r : chain) {
        std::string problem;
        GLFWwindow* window = create_main_window(*r, problem);
        if (window) {
            // The renderer uploads the atlas as it starts.
            if (font_builder.joinable()) font_builder.join();
            problem = r->start(window);
            if (problem.empty()) return {window, std::move(r)};
            destroy_main_window(window);
        }
        failures.push_back(std::string(r->name()) + ": " + problem);
        std::fprintf(stderr, "velmora-serial: renderer %s did not start: %s\n",
                     std::string(r->name()).c_str(), problem.c_str());
    }
    return {};
}

} // namespace

void apply_content_scale(float scale, const ImGuiStyle& base) {
    scale = std::max(scale, 1.0f);
    ImGuiStyle& style = ImGui::GetStyle();
    style = base; // ScaleAllSizes multiplies what is there: start from the unscaled sizes
    style.ScaleAllSizes(scale);
    ui::set_scale(scale);
    if (FontManager* fonts = ui::font_manager()) fonts->set_scale(scale);
    match_font_scale();
}

void match_font_scale() {
    const FontManager* fonts = ui::font_manager();
    ImGui::GetIO().FontGlobalScale = fonts ? ui::scale() / fonts->atlas_scale() : ui::scale();
}

int run(const RunOptions& options) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr; // no window geometry or GUI state survives a restart
    io.LogFilename = nullptr;
    // A blinking cursor would need a frame twice a second in a window that is otherwise idle;
    // it stays lit instead.
    io.ConfigInputTextCursorBlink = false;
    enable_keyboard_use(io);

    if (std::string problem = platform_start(); !problem.empty()) {
        ImGui::DestroyContext();
        report_startup_failure({problem}, false);
        return 1;
    }

    // The font atlas is built, at the primary monitor's scale, while the window and the
    // renderer are being made; the two touch nothing in common until the renderer starts.
    FontManager fonts;
    fonts.set_scale(primary_content_scale());
    std::thread font_builder([&] { fonts.build(*io.Fonts); });

    RendererChoice choice = choose_renderers(std::getenv("VELMORA_RENDERER"));
    std::vector<std::string> failures;
    if (!choice.problem.empty()) failures.push_back(choice.problem);
    Started started = start_renderer(choice.chain, failures, font_builder);
    if (font_builder.joinable()) font_builder.join();
    if (!started.window) {
        ImGui::DestroyContext();
        report_startup_failure(failures);
        platform_stop();
        return 1;
    }
    GLFWwindow* window = started.window;
    Renderer& renderer = *started.renderer;
    const std::string described = std::string(renderer.name()) + " (" + renderer.device() + ")";
    std::fprintf(stderr, "velmora-serial: renderer %s\n", described.c_str());
    set_renderer_description(described);

    ui::set_font_manager(&fonts);
    WindowInput window_input;
    window_input.attach(window);
    ImGui_ImplGlfw_InitForOther(window, true);
    const ImGuiStyle base_style = ImGui::GetStyle();
    float applied_scale = window_input.content_scale();
    apply_content_scale(applied_scale, base_style);
    show_main_window(window);

    {
        // The configuration store supplies the saved sessions; without one the program
        // starts like a first run: one new session. Each worker wakes the loop when it has
        // queued an event.
        session::SessionContext context = session::default_context();
        context.wake = wake_window_loop;
        session::AppState state = session::AppState::start(config::ConfigStore{}, context);
        if (options.prepare) options.prepare(state);

        int frames = 0;
        // The window's title is the program's name in the interface's language.
        std::string title = app_name;
        PresentPolicy presenter;
        uint64_t last_input = 0, last_picture = 0, events_seen = window_input.events();
        int settle = 2; // frames still to run after input, whatever they draw
        for (;;) {
            const double frame_start = platform_time();
            if (window_input.content_scale() != applied_scale) {
                applied_scale = window_input.content_scale();
                apply_content_scale(applied_scale, base_style);
                set_minimum_size(window, applied_scale);
            }
            renderer.new_frame();
            // Once the texture is on the graphics side the atlas's copy of the pixels (both
            // the alpha and the RGBA copy, tens of MB for a large atlas) is not needed again:
            // a grown atlas is always a new one.
            if (io.Fonts->TexID && (io.Fonts->TexPixelsRGBA32 || io.Fonts->TexPixelsAlpha8))
                io.Fonts->ClearTexData();
            window_input.new_frame(io);
            ImGui::NewFrame();
            const uint64_t input = input_digest(io);
            const bool user_input = input != last_input;
            last_input = input;
            frame(state, native_dialogs());
            ImGui::Render();
            ui::clear_typed_input(); // what came before this frame was this frame's
            if (const std::string_view named = texts::text(texts::Label::AppName); named != title) {
                title = named;
                set_window_title(window, title);
            }

            const int fb_w = window_input.framebuffer_width(),
                      fb_h = window_input.framebuffer_height();
            const uint64_t picture = digest(*ImGui::GetDrawData(), fb_w, fb_h);
            const bool refresh = window_input.take_refresh();
            if (presenter.decide(picture, user_input, refresh)) {
                renderer.render(*ImGui::GetDrawData(), panels::panel_background(), fb_w, fb_h);
                renderer.present();
            }
            if (++frames == 1 && options.after_first_frame) options.after_first_frame();
            if (options.after_frame && !options.after_frame(state)) break;
            if (options.frame_limit > 0 && frames >= options.frame_limit) break;

            // New characters, and a new scale, go into an atlas built in the background;
            // once it is ready its texture is uploaded over a few frames, and then it takes
            // the old one's place before the next frame. This is done here, in the time the
            // loop would otherwise wait, so that a frame's own work and a slice of the upload
            // do not add up.
            const bool swapped = fonts.between_frames(
                io, [&](ImFontAtlas& a) { return renderer.upload_atlas_step(a); });
            if (swapped) match_font_scale();

            // Until the next frame the loop waits: for input, which starts one at once; while
            // anything is going on, to the end of the frame interval; otherwise until the
            // next timer of any session, or for good until a worker queues an event (it
            // wakes the loop) or the window system has something.
            if (user_input) settle = 2;
            const bool changing = picture != last_picture || settle > 0;
            if (settle > 0) --settle;
            last_picture = picture;
            // A picture the presentation policy held back must still reach the screen.
            bool busy = changing || swapped || presenter.holding() || state.events_waiting() ||
                        fonts.building() || fonts.rebuild_pending() || something_held(io);
            poll_events();
            for (;;) {
                if (close_requested(window) || window_input.events() != events_seen) break;
                if (take_wake()) busy = true;
                const double now = platform_time();
                const double at = next_frame_at(frame_start, busy, earliest_deadline(state, now));
                if (now >= at) break;
                wait_for_events(std::isinf(at) ? -1.0 : at - now);
            }
            events_seen = window_input.events();
            if (close_requested(window)) break;
        }
        on_exit(state);
    } // the application state is dropped here: every session stops its worker

    renderer.stop();
    ImGui_ImplGlfw_Shutdown();
    window_input.release();
    ui::set_font_manager(nullptr);
    ImGui::DestroyContext();
    started.renderer.reset();
    destroy_main_window(window);
    platform_stop();
    return 0;
}

} // namespace velmora::app
