// The font atlas: ImGui's built-in font as the base, Noto Sans CJK SC merged behind it for
// every character the base lacks, and a bold font (the built-in font with Noto Sans CJK SC
// Bold behind it) holding just the characters of the texts drawn in bold. The terminal view
// adds a monospaced font (Noto Sans Mono CJK SC) once it is first shown.
//
// The atlas starts with the program's own texts (ui_texts.hpp) and the common Simplified
// Chinese range. Text that needs more (received data, file names, port names) is fed through
// note_text(); the characters the atlas lacks are collected, and a grown atlas is built on a
// thread of its own (a separate ImFontAtlas from the same font data) while the window goes on
// drawing: until it is swapped in between two frames, the new characters show as the font's
// fallback. A frame never waits for font work. Characters that no font of the program holds
// are remembered and never cause another build. The widget layer notes every text it draws;
// code that makes new texts before they are drawn (new log entries) can note them through
// ui::font_manager() to save time.
//
// GUI thread only (the background build touches nothing but its own atlas). The font data
// is the executable's own static bytes (never freed, never read from disk); every atlas reads
// them in place, without the copy ImGui would make of the file for each font added.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include <imgui.h>

namespace velmora::app {

class FontManager {
  public:
    FontManager();
    ~FontManager(); // waits for a build in flight and drops its atlas
    FontManager(const FontManager&) = delete;
    FontManager& operator=(const FontManager&) = delete;

    // Fills `atlas` (normally ImGui::GetIO().Fonts) with both fonts and builds it (the
    // RGBA32 texture data is ready afterwards), on the calling thread. The atlas is cleared
    // first. For start-up and for tools without a frame loop.
    void build(ImFontAtlas& atlas);

    // Records the characters of `text` that the atlas lacks (regular face / bold face).
    // Cheap for ASCII and for characters already present: a byte scan and a bitmap test.
    void note_text(std::string_view text);
    void note_bold_text(std::string_view text);

    // True when note_text() found a character worth adding that no build has taken yet, or
    // the scale changed since the last build.
    bool rebuild_pending() const {
        return pending_regular_ || pending_bold_ || pending_painted_ || pending_mono_ ||
               scale_ != built_scale_;
    }
    // The one path by which a grown atlas reaches the screen, between frames only (after
    // Render, before NewFrame). When a background build has finished, hands its atlas to
    // `upload` (the renderer's Renderer::upload_atlas_step(): one slice of its texture per
    // call, true once the texture is in place and the atlas's texture id set), and once that
    // returns true, puts the atlas in place of `io.Fonts` (the old one is deleted; the context
    // owns the new one) and returns true. Otherwise starts a build on a thread of its own when
    // characters are pending or the scale changed and none is running, and returns false.
    // Never waits. The context must own its atlas (made without a shared one). The grown
    // atlas holds the alpha texture only (GetTexDataAsAlpha8).
    bool between_frames(ImGuiIO& io, const std::function<bool(ImFontAtlas&)>& upload);
    // True while a background build runs or waits to be put in place.
    bool building() const { return next_ != nullptr; }
    // Blocks until the background build (if any) has finished; between_frames() then takes
    // it. For tests, which want a new character in the atlas at the next frame.
    void wait_for_build();

    // The content scale the fonts are to be rasterised for (1: the designed pixel sizes;
    // 1.5 at 150 % display scaling): the next build makes every font that much larger in
    // pixels, so text stays sharp instead of being a small atlas stretched. Values below 1
    // count as 1. build() takes it at once; otherwise the atlas in place keeps its scale
    // until the rebuilt one replaces it.
    void set_scale(float scale);
    float scale() const { return scale_; }
    // The scale the atlas in place was rasterised for; while it differs from scale(), text
    // is drawn from it stretched by scale() / atlas_scale() (ImGui's FontGlobalScale).
    float atlas_scale() const { return built_scale_; }

    // The merged regular font (also the atlas's default) and the bold font of the last build.
    ImFont* regular() const { return regular_; }
    ImFont* bold() const { return bold_; }

    // Texts painted at a size of their own (the chart's 11- and 12-point labels) get a font
    // rasterised at that size, so they stay sharp instead of being the 13-point atlas font
    // scaled down. These fonts are Noto Sans CJK SC alone, whose Latin letters and digits are
    // proportional, at the size that gives a line of `points` the proportions of the
    // regular font's 13-point line (Noto at cjk_pixel_size there). Their characters start
    // with painted_ui_texts() and grow through note_painted_text() like the regular face.
    // Each font of its own costs some 15 ms per build, so they join the atlas only once
    // something asks for them: the first request returns nullptr (draw that frame in the
    // regular font scaled) and the next build adds them for good.
    static constexpr float painted_sizes[] = {11.0f, 12.0f};
    // The font for text of `points`, or nullptr when none is built (yet) for that size.
    ImFont* painted(float points);
    void note_painted_text(std::string_view text);

    // The terminal view's font: Noto Sans Mono CJK SC, whose Latin letters take half an em and
    // whose ideographs a whole one, so that a wide character fills two cells of the grid. Its
    // em is mono_em_pixels at scale 1 (cells mono_em_pixels / 2 wide). It joins the atlas when
    // first asked for (the first call returns nullptr and the next build adds it for good),
    // with Latin-1 and then what note_mono_text() adds.
    static constexpr float mono_em_pixels = 14.0f;
    ImFont* mono();
    void note_mono_text(std::string_view text);

    // How many atlases were built and put in place, and the texture size of the current one.
    int builds() const { return builds_; }
    int atlas_width() const { return atlas_width_; }
    int atlas_height() const { return atlas_height_; }

    // The pixel size handed to ImGui for Noto Sans CJK SC. ImGui scales a font so that its
    // ascent-to-descent height fills that size; Noto's is 1.45 em, so 16 px gives ideographs
    // of about 11 px that sit on the built-in font's baseline within its 13 px line.
    static constexpr float cjk_pixel_size = 16.0f;

  private:
    struct Face {
        std::vector<bool> known;    // asked for from a build, or noted for the next one
        std::vector<ImWchar> extra; // every noted code point (each build takes all of them)
    };
    // What one build is made of, and what it made. The ranges must outlive the build.
    struct Job {
        std::vector<ImWchar> regular_ranges, bold_ranges, painted_ranges, mono_ranges;
        bool painted = false;
        bool mono = false;
        float scale = 1.0f;
        ImFontAtlas* atlas = nullptr;
        ImFont* regular = nullptr;
        ImFont* bold = nullptr;
        ImFont* painted_fonts[std::size(painted_sizes)] = {};
        ImFont* mono_font = nullptr;
        int width = 0, height = 0;
    };
    std::unique_ptr<Job> make_job(ImFontAtlas& atlas);
    // Any thread; touches only the job's atlas. The texture data is the alpha texture, and
    // with `rgba` also the RGBA one a renderer uploads at its start (a grown atlas's texture is
    // uploaded from the alpha one, a slice at a time, and needs no RGBA copy of all of it).
    static void run_job(Job& job, bool rgba);
    void adopt(std::unique_ptr<Job> job);
    void start_build();
    ImFontAtlas* ready();
    void swap_in(ImGuiIO& io);
    void note(Face& face, bool& pending, std::string_view text);
    static void settle(Face& face, const std::vector<ImWchar>& ranges);

    std::unique_ptr<Job> current_; // the build the fonts below come from
    std::unique_ptr<Job> next_;    // the background build, while worker_ runs or waits
    std::thread worker_;
    std::atomic<bool> next_done_{false};

    Face regular_face_;
    Face bold_face_;
    Face painted_face_;
    Face mono_face_;
    bool pending_regular_ = false;
    bool pending_bold_ = false;
    bool pending_painted_ = false;
    bool painted_wanted_ = false;
    bool pending_mono_ = false;
    bool mono_wanted_ = false;
    ImFont* mono_ = nullptr;
    ImFont* regular_ = nullptr;
    ImFont* bold_ = nullptr;
    ImFont* painted_[std::size(painted_sizes)] = {};
    float scale_ = 1.0f;
    float built_scale_ = 1.0f;
    int builds_ = 0;
    int atlas_width_ = 0;
    int atlas_height_ = 0;
};

// The embedded font files (TrueType collections; face 2 is Noto Sans CJK SC, face 7 Noto Sans
// Mono CJK SC).
std::string_view embedded_regular_font();
std::string_view embedded_bold_font();
constexpr int cjk_face_index = 2;
constexpr int mono_face_index = 7;
// Noto's line (ascent to descent, which ImGui scales to the pixel size it is given) is this
// many ems.
constexpr float noto_line_ems = 1.448f;

// Decodes one UTF-8 character the way ImGui does (invalid input gives U+FFFD; characters
// beyond the BMP also give U+FFFD, since the atlas holds 16-bit code points). Returns the
// number of bytes consumed (at least 1).
size_t decode_utf8(std::string_view text, size_t pos, unsigned& codepoint);

} // namespace velmora::app
