#include "app/fonts.hpp"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "app/ui_texts.hpp"

extern "C" {
extern const char velmora_font_regular_begin[];
extern const char velmora_font_regular_end[];
extern const char velmora_font_bold_begin[];
extern const char velmora_font_bold_end[];
}

namespace velmora::app {

namespace {

constexpr size_t bmp_size = 0x10000;

// The base font covers Basic Latin and Latin-1; control characters are never drawn.
void mark_base(std::vector<bool>& known) {
    for (unsigned cp = 0; cp < 0x100; ++cp) known[cp] = true;
}

void add_texts(ImFontGlyphRangesBuilder& b, std::span<const std::string_view> texts) {
    for (std::string_view t : texts) b.AddText(t.data(), t.data() + t.size());
}

std::vector<ImWchar> finish(ImFontGlyphRangesBuilder& b) {
    ImVector<ImWchar> built;
    b.BuildRanges(&built);
    return std::vector<ImWchar>(built.begin(), built.end());
}

// Adds the font at face `cfg.FontNo` of `data` (the executable's own bytes), read in place.
// ImGui 1.86 copies the whole file (some 20 MB, and every page of it read) for each font
// added that the atlas does not own, four or six times a build; a font handed over as owned
// is not copied. So it is added as owned and at once marked as not owned again: ImGui frees
// only owned data (ClearInputData, Clear), and the bytes stay unchanged for the run of the
// program (stb_truetype only reads them). The atlas then touches only the tables and glyphs
// it needs.
ImFont* add_in_place(ImFontAtlas& atlas, std::string_view data, float pixels, ImFontConfig cfg,
                     const std::vector<ImWchar>& ranges) {
    cfg.FontDataOwnedByAtlas = true;
    ImFont* font = atlas.AddFontFromMemoryTTF(
        const_cast<char*>(data.data()), static_cast<int>(data.size()), pixels, &cfg, ranges.data());
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
    return font;
}

ImFont* add_cjk(ImFontAtlas& atlas, std::string_view data, bool merge, float scale,
                const std::vector<ImWchar>& ranges) {
    ImFontConfig cfg;
    cfg.MergeMode = merge;
    cfg.FontNo = cjk_face_index;
    // One horizontal sample per pixel keeps the atlas of a few thousand ideographs small
    // and quick to build; ideographs gain nothing visible from sub-pixel placement.
    cfg.OversampleH = 1;
    cfg.OversampleV = 1;
    cfg.PixelSnapH = true;
    return add_in_place(atlas, data, FontManager::cjk_pixel_size * scale, cfg, ranges);
}

// A font of Noto Sans CJK SC alone for painted text; `pixels` as handed to ImGui.
ImFont* add_painted(ImFontAtlas& atlas, float pixels, const std::vector<ImWchar>& ranges) {
    ImFontConfig cfg;
    cfg.FontNo = cjk_face_index;
    // Few characters, mostly digits: two horizontal samples give them sub-pixel placement.
    cfg.OversampleH = 2;
    cfg.OversampleV = 1;
    return add_in_place(atlas, embedded_regular_font(), pixels, cfg, ranges);
}

// The terminal's font at an em of `em` pixels. Its cells are drawn one by one on the grid,
// at whole pixels.
ImFont* add_mono(ImFontAtlas& atlas, float em, const std::vector<ImWchar>& ranges) {
    ImFontConfig cfg;
    cfg.FontNo = mono_face_index;
    cfg.OversampleH = 2;
    cfg.OversampleV = 1;
    cfg.PixelSnapH = true;
    return add_in_place(atlas, embedded_regular_font(), em * noto_line_ems, cfg, ranges);
}

// The built-in font's line is 13 pixels high.
constexpr float base_line_size = 13.0f;

// The built-in font at `scale` times its 13 pixels. It is a pixel font: at whole scales its
// glyphs stay whole pixels; at others stb_truetype rasterises its outline at the scaled size,
// never a stretched copy of the 13-pixel glyphs.
ImFont* add_base(ImFontAtlas& atlas, float scale) {
    ImFontConfig cfg;
    cfg.SizePixels = base_line_size * scale;
    return atlas.AddFontDefault(&cfg);
}

// The built-in font is drawn on a 13-pixel grid. At other sizes its square pixels fall across
// the screen's, and stb_truetype's coverage would give every edge its own shade of grey, which
// reads as blur beside the crisp 13-pixel font. So its glyphs are made two-tone again: each
// pixel on where the font covers at least half of it, as a bitmap font scaled to the nearest
// pixel looks. Glyphs below U+0100 are the built-in font's (a merged font only fills the code
// points the fonts before it lack).
void sharpen_base_glyphs(const ImFont& font, unsigned char* alpha, int width, int height) {
    for (const ImFontGlyph& g : font.Glyphs) {
        if (g.Codepoint >= 0x100 || !g.Visible) continue;
        const int x0 = static_cast<int>(g.U0 * width + 0.5f),
                  x1 = static_cast<int>(g.U1 * width + 0.5f);
        const int y0 = static_cast<int>(g.V0 * height + 0.5f),
                  y1 = static_cast<int>(g.V1 * height + 0.5f);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                unsigned char& a = alpha[static_cast<size_t>(y) * width + x];
                a = a >= 0x80 ? 0xFF : 0x00;
            }
    }
}

// U+FFFD stands in for every byte sequence that is not UTF-8, but none of the program's fonts
// has it, so the atlas carries a drawn one: a diamond with a question mark cut out.
constexpr int replacement_size = 9;
constexpr const char* replacement_bitmap[replacement_size] = {
    "....#....", //
    "...###...", //
    "..#...#..", //
    ".####.##.", //
    "####.####", //
    ".#######.", //
    "..##.##..", //
    "...###...", //
    "....#....", //
};

// The drawn glyph's side at `scale`, in pixels.
int replacement_pixels(float scale) {
    return std::max(replacement_size, static_cast<int>(std::lround(replacement_size * scale)));
}

int add_replacement_glyph(ImFontAtlas& atlas, ImFont* font, float scale) {
    const int side = replacement_pixels(scale);
    return atlas.AddCustomRectFontGlyph(font, static_cast<ImWchar>(IM_UNICODE_CODEPOINT_INVALID),
                                        side, side, static_cast<float>(side) + scale,
                                        ImVec2(0.0f, std::round(2.0f * scale)));
}

// The bitmap above, each of its pixels grown to the scaled side (nearest pixel: it stays as
// crisp as at 1).
void paint_replacement_glyph(ImFontAtlas& atlas, int rect_index, unsigned char* alpha, int width,
                             float scale) {
    const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(rect_index);
    const int side = replacement_pixels(scale);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int by = y * replacement_size / side, bx = x * replacement_size / side;
            alpha[(r->Y + y) * width + r->X + x] = replacement_bitmap[by][bx] == '#' ? 0xFF : 0x00;
        }
}

} // namespace

std::string_view embedded_regular_font() {
    return {velmora_font_regular_begin,
            static_cast<size_t>(velmora_font_regular_end - velmora_font_regular_begin)};
}

std::string_view embedded_bold_font() {
    return {velmora_font_bold_begin,
            static_cast<size_t>(velmora_font_bold_end - velmora_font_bold_begin)};
}

size_t decode_utf8(std::string_view text, size_t pos, unsigned& codepoint) {
    const char* begin = text.data() + pos;
    int used = ImTextCharFromUtf8(&codepoint, begin, text.data() + text.size());
    if (codepoint >= bmp_size) codepoint = IM_UNICODE_CODEPOINT_INVALID;
    return used > 0 ? static_cast<size_t>(used) : 1;
}

FontManager::FontManager() {
    regular_face_.known.assign(bmp_size, false);
    bold_face_.known.assign(bmp_size, false);
    painted_face_.known.assign(bmp_size, false);
    mark_base(regular_face_.known);
    mark_base(bold_face_.known);
    mark_base(painted_face_.known);
    mono_face_.known.assign(bmp_size, false);
    mark_base(mono_face_.known);
}

FontManager::~FontManager() {
    wait_for_build();
    if (next_) IM_DELETE(next_->atlas); // built but never put in place
}

ImFont* FontManager::painted(float points) {
    for (size_t i = 0; i < std::size(painted_sizes); ++i) {
        if (painted_sizes[i] != points) continue;
        if (!painted_[i] && !painted_wanted_) painted_wanted_ = pending_painted_ = true;
        return painted_[i];
    }
    return nullptr;
}

ImFont* FontManager::mono() {
    if (!mono_ && !mono_wanted_) mono_wanted_ = pending_mono_ = true;
    return mono_;
}

std::unique_ptr<FontManager::Job> FontManager::make_job(ImFontAtlas& atlas) {
    auto job = std::make_unique<Job>();
    job->atlas = &atlas;
    job->painted = painted_wanted_;
    job->mono = mono_wanted_;
    job->scale = scale_;

    ImFontGlyphRangesBuilder regular_ranges;
    regular_ranges.AddRanges(atlas.GetGlyphRangesChineseSimplifiedCommon());
    add_texts(regular_ranges, ui_texts());
    add_texts(regular_ranges, bold_ui_texts());
    regular_ranges.AddChar(static_cast<ImWchar>(IM_UNICODE_CODEPOINT_INVALID));
    for (ImWchar cp : regular_face_.extra) regular_ranges.AddChar(cp);
    job->regular_ranges = finish(regular_ranges);

    ImFontGlyphRangesBuilder bold_ranges;
    add_texts(bold_ranges, bold_ui_texts());
    bold_ranges.AddChar(static_cast<ImWchar>(IM_UNICODE_CODEPOINT_INVALID));
    for (ImWchar cp : bold_face_.extra) bold_ranges.AddChar(cp);
    job->bold_ranges = finish(bold_ranges);

    ImFontGlyphRangesBuilder painted_ranges;
    static const ImWchar latin[] = {0x0020, 0x00FF, 0};
    painted_ranges.AddRanges(latin);
    add_texts(painted_ranges, painted_ui_texts());
    painted_ranges.AddChar(static_cast<ImWchar>(IM_UNICODE_CODEPOINT_INVALID));
    for (ImWchar cp : painted_face_.extra) painted_ranges.AddChar(cp);
    job->painted_ranges = finish(painted_ranges);

    ImFontGlyphRangesBuilder mono_ranges;
    mono_ranges.AddRanges(latin);
    mono_ranges.AddChar(static_cast<ImWchar>(IM_UNICODE_CODEPOINT_INVALID));
    for (ImWchar cp : mono_face_.extra) mono_ranges.AddChar(cp);
    job->mono_ranges = finish(mono_ranges);

    // Whatever is noted from here on waits for the next build.
    pending_regular_ = pending_bold_ = pending_painted_ = pending_mono_ = false;
    return job;
}

void FontManager::run_job(Job& job, bool rgba) {
    ImFontAtlas& atlas = *job.atlas;
    const float scale = job.scale;
    atlas.Clear();
    job.regular = add_base(atlas, scale);
    add_cjk(atlas, embedded_regular_font(), true, scale, job.regular_ranges);
    // The bold font is the built-in one again with Noto Sans CJK SC Bold behind it: the same
    // line height and the same Latin letters (the built-in font has no bold), bold Chinese.
    job.bold = add_base(atlas, scale);
    add_cjk(atlas, embedded_bold_font(), true, scale, job.bold_ranges);

    for (size_t i = 0; i < std::size(painted_sizes); ++i)
        job.painted_fonts[i] =
            job.painted
                ? add_painted(atlas, painted_sizes[i] * cjk_pixel_size / base_line_size * scale,
                              job.painted_ranges)
                : nullptr;

    job.mono_font = job.mono ? add_mono(atlas, mono_em_pixels * scale, job.mono_ranges) : nullptr;

    int regular_fffd = add_replacement_glyph(atlas, job.regular, scale);
    int bold_fffd = add_replacement_glyph(atlas, job.bold, scale);
    int painted_fffd[std::size(painted_sizes)];
    for (size_t i = 0; i < std::size(painted_sizes); ++i)
        painted_fffd[i] =
            job.painted_fonts[i] ? add_replacement_glyph(atlas, job.painted_fonts[i], scale) : -1;
    const int mono_fffd = job.mono_font ? add_replacement_glyph(atlas, job.mono_font, scale) : -1;

    atlas.Build();
    unsigned char* alpha = nullptr;
    atlas.GetTexDataAsAlpha8(&alpha, &job.width, &job.height);
    if (scale != 1.0f) {
        sharpen_base_glyphs(*job.regular, alpha, job.width, job.height);
        sharpen_base_glyphs(*job.bold, alpha, job.width, job.height);
    }
    paint_replacement_glyph(atlas, regular_fffd, alpha, job.width, scale);
    paint_replacement_glyph(atlas, bold_fffd, alpha, job.width, scale);
    for (int index : painted_fffd)
        if (index >= 0) paint_replacement_glyph(atlas, index, alpha, job.width, scale);
    if (mono_fffd >= 0) paint_replacement_glyph(atlas, mono_fffd, alpha, job.width, scale);
    if (rgba) {
        unsigned char* pixels = nullptr; // made from the alpha texture, drawn glyph included
        atlas.GetTexDataAsRGBA32(&pixels, &job.width, &job.height);
    }
    // The glyphs and the texture are made; the input goes. The next build starts afresh.
    atlas.ClearInputData();
}

void FontManager::adopt(std::unique_ptr<Job> job) {
    regular_ = job->regular;
    bold_ = job->bold;
    for (size_t i = 0; i < std::size(painted_sizes); ++i) painted_[i] = job->painted_fonts[i];
    mono_ = job->mono_font;
    atlas_width_ = job->width;
    atlas_height_ = job->height;
    built_scale_ = job->scale;
    ++builds_;
    // Everything this build asked for is now either in the atlas or in no font of the
    // program; neither needs another build.
    settle(regular_face_, job->regular_ranges);
    settle(bold_face_, job->bold_ranges);
    settle(painted_face_, job->painted_ranges);
    if (job->mono) settle(mono_face_, job->mono_ranges);
    current_ = std::move(job);
}

void FontManager::build(ImFontAtlas& atlas) {
    // A background build in flight holds nothing this one lacks (every build takes all the
    // noted characters), so it is dropped.
    wait_for_build();
    if (next_) IM_DELETE(next_->atlas);
    next_.reset();
    std::unique_ptr<Job> job = make_job(atlas);
    run_job(*job, true);
    adopt(std::move(job));
}

void FontManager::settle(Face& face, const std::vector<ImWchar>& asked) {
    for (size_t i = 0; i + 1 < asked.size() && asked[i] != 0; i += 2)
        for (unsigned cp = asked[i]; cp <= asked[i + 1] && cp < bmp_size; ++cp)
            face.known[cp] = true;
}

void FontManager::note(Face& face, bool& pending, std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        unsigned cp = 0;
        i += decode_utf8(text, i, cp);
        if (!face.known[cp]) {
            face.known[cp] = true;
            face.extra.push_back(static_cast<ImWchar>(cp));
            pending = true;
        }
    }
}

void FontManager::note_text(std::string_view text) {
    note(regular_face_, pending_regular_, text);
}

void FontManager::note_bold_text(std::string_view text) {
    note(bold_face_, pending_bold_, text);
}

void FontManager::note_painted_text(std::string_view text) {
    note(painted_face_, pending_painted_, text);
}

void FontManager::note_mono_text(std::string_view text) {
    note(mono_face_, pending_mono_, text);
}

void FontManager::wait_for_build() {
    if (worker_.joinable()) worker_.join();
}

ImFontAtlas* FontManager::ready() {
    if (!next_ || !next_done_.load(std::memory_order_acquire)) return nullptr;
    wait_for_build(); // done: the thread is only ending
    return next_->atlas;
}

void FontManager::swap_in(ImGuiIO& io) {
    IM_ASSERT(ready() && "swap_in() needs a finished build");
    // The context deletes the atlas in io.Fonts when it is destroyed, so the new one is
    // handed over to it and the old one goes now; no draw list of a past frame is kept.
    ImFontAtlas* old = io.Fonts;
    io.Fonts = next_->atlas;
    IM_DELETE(old);
    adopt(std::move(next_));
}

void FontManager::start_build() {
    if (next_ || !rebuild_pending()) return;
    next_ = make_job(*IM_NEW(ImFontAtlas)());
    next_done_.store(false, std::memory_order_relaxed);
    worker_ = std::thread([this, job = next_.get()] {
        run_job(*job, false);
        next_done_.store(true, std::memory_order_release);
    });
}

bool FontManager::between_frames(ImGuiIO& io, const std::function<bool(ImFontAtlas&)>& upload) {
    if (ImFontAtlas* grown = ready()) {
        if (!upload(*grown)) return false;
        swap_in(io);
        return true;
    }
    start_build();
    return false;
}

void FontManager::set_scale(float scale) {
    scale_ = std::isfinite(scale) && scale > 1.0f ? scale : 1.0f;
}

} // namespace velmora::app
