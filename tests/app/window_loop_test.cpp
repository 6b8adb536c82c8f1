// The program's own frame loop (app::run) in this process under a virtual X server, a
// Monitor session on a pseudo-terminal. Characters the font atlas lacks arrive from the
// device; the loop takes the atlas grown in the background and uploads its texture itself,
// a slice of rows per frame. Read back from OpenGL, the texture in place must hold every
// glyph exactly as an atlas built in one go holds it; a replaced texture goes, unless the
// atlas after it has its size, when it is kept and the next upload writes into it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "app/fonts.hpp"
#include "app/ui.hpp"
#include "app/window.hpp"
#include "config/store.hpp"
#include "session/app_state.hpp"
#include "test_support.hpp"

namespace velmora::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string utf8(unsigned cp) {
    std::string s;
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
    return s;
}

// The texture `id` as OpenGL holds it, RGBA rows top first.
struct Pixels {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
};

Pixels read_pixels(GLuint id) {
    Pixels t;
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &t.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &t.height);
    t.rgba.resize(static_cast<size_t>(t.width) * static_cast<size_t>(t.height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.rgba.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    return t;
}

std::string code_point(unsigned cp) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", cp);
    return name;
}

// Every glyph of `expected` (drawn ones included) against the same code point of `actual`:
// the same size, and the same pixels at their places in the two textures. Returns the
// first difference, empty when none.
std::string compare_glyphs(const ImFont& expected, const unsigned char* expected_rgba, int ew,
                           int eh, const ImFont& actual, const Pixels& at) {
    int compared = 0;
    for (const ImFontGlyph& g : expected.Glyphs) {
        const ImFontGlyph* a = actual.FindGlyphNoFallback(static_cast<ImWchar>(g.Codepoint));
        if (!a) return code_point(g.Codepoint) + " is missing";
        const int x0 = static_cast<int>(g.U0 * ew + 0.5f), y0 = static_cast<int>(g.V0 * eh + 0.5f);
        const int x1 = static_cast<int>(g.U1 * ew + 0.5f), y1 = static_cast<int>(g.V1 * eh + 0.5f);
        const int ax = static_cast<int>(a->U0 * at.width + 0.5f);
        const int ay = static_cast<int>(a->V0 * at.height + 0.5f);
        if (static_cast<int>(a->U1 * at.width + 0.5f) - ax != x1 - x0 ||
            static_cast<int>(a->V1 * at.height + 0.5f) - ay != y1 - y0)
            return code_point(g.Codepoint) + " has another size";
        for (int y = 0; y < y1 - y0; ++y) {
            const unsigned char* e = expected_rgba + (static_cast<size_t>(y0 + y) * ew + x0) * 4;
            const unsigned char* p =
                at.rgba.data() + (static_cast<size_t>(ay + y) * at.width + ax) * 4;
            if (std::memcmp(e, p, static_cast<size_t>(x1 - x0) * 4) != 0)
                return code_point(g.Codepoint) + " differs in row " + std::to_string(y);
        }
        ++compared;
    }
    return compared > 0 ? "" : "no glyph compared";
}

TEST(WindowLoop, GrownAtlasesReachTheScreenWholeAndOldTexturesGoOrServeAgain) {
    if (!test::have_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    test::VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    test::TempDir home;
    const std::string h = home.path().string();
    test::PtyPair pty;
    config::AppConfig cfg;
    cfg.sessions.resize(1);
    cfg.sessions[0].port = pty.port_path();
    cfg.sessions[0].mode = config::SessionMode::Monitor;
    ASSERT_TRUE(config::save_config(cfg, [h](std::string_view name) -> std::optional<std::string> {
                    if (name == "APPDATA") return h;
                    return std::nullopt;
                }).ok());
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::setenv("APPDATA", h.c_str(), 1);
    ::setenv("HOME", h.c_str(), 1);

    // Growths of the atlas: three rare ideographs (within one slice of the upload), 6000 more
    // (several slices), then twice three more (most likely the same texture size again, so
    // the storage of the texture replaced before is written anew).
    std::vector<std::string> batches(4);
    for (unsigned cp : {0x9F98u, 0x9B2Fu, 0x9F49u}) batches[0] += utf8(cp);
    for (unsigned cp = 0x6000; cp < 0x6000 + 6000; ++cp) batches[1] += utf8(cp);
    for (unsigned cp : {0x9F8Cu, 0x9F7Eu, 0x9F6Au}) batches[2] += utf8(cp);
    for (unsigned cp : {0x9F5Au, 0x9F43u, 0x9F3Cu}) batches[3] += utf8(cp);

    struct Texture {
        GLuint id = 0;
        int width = 0, height = 0;
    };
    struct Swap {
        Texture replaced, by;
        bool replaced_kept = false;
    };
    std::vector<Swap> swaps;
    std::vector<std::string> glyphs; // per batch, once its characters are all in place
    std::vector<int> sizes;          // per batch: width * height of the texture then
    size_t stage = 0;
    uint64_t written = 0;
    bool asked = false;
    Texture last; // the texture of the frame before
    auto size_of = [](GLuint id) {
        Texture t{id};
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glBindTexture(GL_TEXTURE_2D, id);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &t.width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &t.height);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
        return t;
    };
    const auto start = Clock::now();
    RunOptions options;
    options.after_frame = [&](session::AppState& state) {
        if (Clock::now() - start > 120s) return false;
        session::Session& s = *state.sessions.at(0);
        FontManager& fonts = *ui::font_manager();
        const auto id =
            static_cast<GLuint>(reinterpret_cast<intptr_t>(ImGui::GetIO().Fonts->TexID));
        // A new atlas is put in place between two frames.
        if (last.id && id != last.id) {
            Swap w{last, size_of(id)};
            w.replaced_kept = glIsTexture(last.id);
            swaps.push_back(w);
        }
        if (id != last.id) last = size_of(id);
        if (!s.is_open()) {
            if (!asked) s.open_or_close(), asked = true;
            return true;
        }
        if (written == 0) {
            pty.device_write(batches[0] + "\n");
            written = batches[0].size() + 1;
            return true;
        }
        // Everything written is in the log and drawn, and no atlas is on its way: the one
        // in place holds every character received (the widget layer notes what it draws).
        if (s.rx_bytes() != written || fonts.building() || fonts.rebuild_pending()) return true;
        // The characters as the log holds them (a character cut by two reads is two U+FFFD),
        // in an atlas built in one go, its texture made by ImGui.
        FontManager reference;
        for (const auto& e : s.log().monitor()) reference.note_text(e.body);
        ImFontAtlas atlas;
        reference.build(atlas);
        unsigned char* rgba = nullptr;
        int w = 0, h = 0;
        atlas.GetTexDataAsRGBA32(&rgba, &w, &h);
        const Pixels t = read_pixels(id);
        std::string diff = compare_glyphs(*reference.regular(), rgba, w, h, *fonts.regular(), t);
        if (diff.empty()) diff = compare_glyphs(*reference.bold(), rgba, w, h, *fonts.bold(), t);
        glyphs.push_back(diff);
        sizes.push_back(t.width * t.height);
        if (++stage == batches.size()) return false;
        pty.device_write(batches[stage] + "\n");
        written += batches[stage].size() + 1;
        return true;
    };
    ASSERT_EQ(run(options), 0);

    ASSERT_EQ(glyphs.size(), batches.size()) << "the atlases did not settle within two minutes";
    for (size_t i = 0; i < glyphs.size(); ++i) EXPECT_EQ(glyphs[i], "") << "after batch " << i + 1;
    ASSERT_GE(swaps.size(), batches.size()) << "every batch brought new characters";
    bool reused = false;
    for (size_t i = 0; i < swaps.size(); ++i) {
        SCOPED_TRACE("atlas " + std::to_string(i + 1));
        const Swap& w = swaps[i];
        // The start-up texture is the OpenGL backend's and goes; after it, a texture is kept
        // for the next upload only when the atlas that replaced it has its size.
        const bool same_size = w.replaced.width == w.by.width && w.replaced.height == w.by.height;
        EXPECT_EQ(w.replaced_kept, i > 0 && same_size);
        // The texture kept at the swap before is the one this atlas went into.
        if (i > 0 && swaps[i - 1].replaced_kept && w.by.id == swaps[i - 1].replaced.id &&
            w.by.width == swaps[i - 1].replaced.width &&
            w.by.height == swaps[i - 1].replaced.height)
            reused = true;
    }
    EXPECT_TRUE(reused) << "no upload wrote into the storage of a texture replaced before";
    // The 6000 ideographs need an atlas larger than one slice of the upload (4 MiB of RGBA).
    EXPECT_GT(static_cast<long>(sizes[1]) * 4, 4L << 20);
}

// With nothing arriving, no input and no timer, the loop runs no frames at all; a line from
// the device wakes it (the worker's wake), and so does a timer: a timed send goes out at its
// interval although nothing else happens.
TEST(WindowLoop, SleepsWhileNothingHappensAndWakesForDataAndTimers) {
    if (!test::have_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    test::VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    test::TempDir home;
    const std::string h = home.path().string();
    test::PtyPair pty;
    config::AppConfig cfg;
    cfg.sessions.resize(1);
    cfg.sessions[0].port = pty.port_path();
    cfg.sessions[0].mode = config::SessionMode::Monitor;
    ASSERT_TRUE(config::save_config(cfg, [h](std::string_view name) -> std::optional<std::string> {
                    if (name == "APPDATA") return h;
                    return std::nullopt;
                }).ok());
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::setenv("APPDATA", h.c_str(), 1);
    ::setenv("HOME", h.c_str(), 1);

    std::atomic<int> frames{0};
    std::atomic<bool> opened{false}, line_shown{false}, timing{false}, done{false};
    int idle_frames = -1;
    std::string timed_sends;
    // The device's side, on a thread of its own while the window loop runs.
    std::thread device([&] {
        if (!test::wait_until([&] { return opened.load(); }, 20s)) return done.store(true);
        std::this_thread::sleep_for(1500ms); // the open's frames settle
        const int before = frames.load();
        std::this_thread::sleep_for(1500ms);
        idle_frames = frames.load() - before;
        pty.device_write("hello\n");
        if (test::wait_until([&] { return line_shown.load(); }, 20s)) {
            timing = true; // the loop switches the timed send on
            timed_sends = pty.device_read(3, 20s);
        }
        done = true;
        pty.device_write("bye\n"); // wakes the loop to end it
    });
    RunOptions options;
    options.after_frame = [&](session::AppState& state) {
        ++frames;
        session::Session& s = *state.sessions.at(0);
        if (!s.is_open() && !opened) {
            if (frames == 1) s.open_or_close();
            return !done.load();
        }
        opened = true;
        if (s.rx_bytes() > 0) line_shown = true;
        if (timing && !s.settings.auto_send) {
            s.settings.newline = config::Newline::None;
            s.input.send_text = "T";
            s.settings.auto_interval_ms = 300;
            s.settings.auto_send = true;
        }
        return !done.load();
    };
    ASSERT_EQ(run(options), 0);
    device.join();
    ASSERT_TRUE(opened);
    EXPECT_GE(idle_frames, 0);
    EXPECT_LE(idle_frames, 2) << "frames ran in 1.5 s with nothing to do";
    EXPECT_TRUE(line_shown) << "the device's line never woke the loop";
    EXPECT_EQ(timed_sends, "TTT") << "the timer did not wake the loop";
}

} // namespace
} // namespace velmora::app
