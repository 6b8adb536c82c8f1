// The program's own frame loop (app::run) in this process under a virtual X server, a
// Monitor session on a pseudo-terminal. Characters the font atlas lacks arrive from the
// device; the loop takes the atlas grown in the background and uploads its texture itself,
// a slice of rows per frame. Read back from OpenGL, each texture the loop put in place must
// hold every glyph exactly as an atlas built in one go holds it, and the texture it replaced
// must be gone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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
struct Texture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
};

Texture read_texture(GLuint id) {
    Texture t;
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
                           int eh, const ImFont& actual, const Texture& at) {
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
                return code_point(g.Codepoint) + " differs in row " +
                       std::to_string(y);
        }
        ++compared;
    }
    return compared > 0 ? "" : "no glyph compared";
}

TEST(WindowLoop, GrownAtlasesReachTheScreenWholeAndReplaceTheOldTexture) {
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

    // Two growths: three rare ideographs (the atlas stays within one slice), then 6000 more
    // (an atlas of several slices).
    std::vector<std::string> batches(2);
    for (unsigned cp : {0x9F98u, 0x9B2Fu, 0x9F49u}) batches[0] += utf8(cp);
    for (unsigned cp = 0x6000; cp < 0x6000 + 6000; ++cp) batches[1] += utf8(cp);
    const unsigned last_of[] = {0x9F49u, 0x6000u + 5999u};

    struct Seen {
        GLuint replaced = 0, texture = 0;
        bool replaced_gone = false;
        int width = 0, height = 0;
        std::string glyphs;
    };
    std::vector<Seen> seen;
    int stage = -1; // -1: the port opens; 0, 1: a batch was written, its atlas awaited
    bool asked = false;
    GLuint previous = 0; // the texture id of the frame before
    const auto start = Clock::now();
    RunOptions options;
    options.after_frame = [&](session::AppState& state) {
        if (Clock::now() - start > 120s) return false;
        session::Session& s = *state.sessions.at(0);
        FontManager& fonts = *ui::font_manager();
        const auto id = static_cast<GLuint>(reinterpret_cast<intptr_t>(ImGui::GetIO().Fonts->TexID));
        if (stage < 0) {
            if (!asked) s.open_or_close(), asked = true;
            previous = id;
            if (!s.open) return true;
            stage = 0;
            pty.device_write(batches[0] + "\n");
            return true;
        }
        // An atlas is put in place before the frame that draws with it: this frame's texture
        // is the new one, the last frame's the one it replaced.
        const GLuint replaced = previous;
        previous = id;
        if (!fonts.regular()->FindGlyphNoFallback(static_cast<ImWchar>(last_of[stage])))
            return true; // not yet: the characters show as the fallback meanwhile
        Seen now;
        now.replaced = replaced;
        now.texture = id;
        now.replaced_gone = !glIsTexture(replaced);
        Texture t = read_texture(id);
        now.width = t.width;
        now.height = t.height;
        // The same characters in an atlas built in one go, its texture made by ImGui.
        FontManager reference;
        ImFontAtlas atlas;
        for (int i = 0; i <= stage; ++i) reference.note_text(batches[static_cast<size_t>(i)]);
        reference.build(atlas);
        unsigned char* rgba = nullptr;
        int w = 0, hh = 0;
        atlas.GetTexDataAsRGBA32(&rgba, &w, &hh);
        now.glyphs = compare_glyphs(*reference.regular(), rgba, w, hh, *fonts.regular(), t);
        if (now.glyphs.empty())
            now.glyphs = compare_glyphs(*reference.bold(), rgba, w, hh, *fonts.bold(), t);
        seen.push_back(now);
        if (++stage == 2) return false;
        pty.device_write(batches[1] + "\n");
        return true;
    };
    ASSERT_EQ(run(options), 0);

    ASSERT_EQ(seen.size(), 2u) << "the grown atlases did not come within two minutes";
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE("growth " + std::to_string(i + 1));
        EXPECT_NE(seen[i].texture, 0u);
        EXPECT_NE(seen[i].texture, seen[i].replaced);
        EXPECT_TRUE(seen[i].replaced_gone) << "the texture it replaced is still there";
        EXPECT_EQ(seen[i].glyphs, "");
    }
    // The second atlas does not fit one slice of the upload (4 MiB of RGBA).
    EXPECT_GT(static_cast<long>(seen[1].width) * seen[1].height * 4, 4L << 20);
}

} // namespace
} // namespace velmora::app
