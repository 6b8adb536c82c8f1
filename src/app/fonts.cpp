#include "app/fonts.hpp"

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

ImFont* add_cjk(ImFontAtlas& atlas, std::string_view data, bool merge,
                const std::vector<ImWchar>& ranges) {
    ImFontConfig cfg;
    cfg.MergeMode = merge;
    cfg.FontNo = cjk_face_index;
    cfg.FontDataOwnedByAtlas = false; // the bytes belong to the executable image
    // One horizontal sample per pixel keeps the atlas of a few thousand ideographs small
    // and quick to build; ideographs gain nothing visible from sub-pixel placement.
    cfg.OversampleH = 1;
    cfg.OversampleV = 1;
    cfg.PixelSnapH = true;
    return atlas.AddFontFromMemoryTTF(const_cast<char*>(data.data()), static_cast<int>(data.size()),
                                      FontManager::cjk_pixel_size, &cfg, ranges.data());
}

// A font of Noto Sans CJK SC alone for painted text; `pixels` as handed to ImGui.
ImFont* add_painted(ImFontAtlas& atlas, float pixels, const std::vector<ImWchar>& ranges) {
    ImFontConfig cfg;
    cfg.FontNo = cjk_face_index;
    cfg.FontDataOwnedByAtlas = false;
    // Few characters, mostly digits: two horizontal samples give them sub-pixel placement.
    cfg.OversampleH = 2;
    cfg.OversampleV = 1;
    std::string_view data = embedded_regular_font();
    return atlas.AddFontFromMemoryTTF(const_cast<char*>(data.data()), static_cast<int>(data.size()),
                                      pixels, &cfg, ranges.data());
}

// The built-in font's line is 13 pixels high.
constexpr float base_line_size = 13.0f;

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

int add_replacement_glyph(ImFontAtlas& atlas, ImFont* font) {
    return atlas.AddCustomRectFontGlyph(font, static_cast<ImWchar>(IM_UNICODE_CODEPOINT_INVALID),
                                        replacement_size, replacement_size, replacement_size + 1.0f,
                                        ImVec2(0.0f, 2.0f));
}

void paint_replacement_glyph(ImFontAtlas& atlas, int rect_index, unsigned char* alpha, int width) {
    const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(rect_index);
    for (int y = 0; y < replacement_size; ++y)
        for (int x = 0; x < replacement_size; ++x)
            alpha[(r->Y + y) * width + r->X + x] = replacement_bitmap[y][x] == '#' ? 0xFF : 0x00;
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
}

ImFont* FontManager::painted(float points) {
    for (size_t i = 0; i < std::size(painted_sizes); ++i) {
        if (painted_sizes[i] != points) continue;
        if (!painted_[i] && !painted_wanted_) painted_wanted_ = pending_painted_ = true;
        return painted_[i];
    }
    return nullptr;
}

void FontManager::build(ImFontAtlas& atlas) {
    atlas.Clear();

    ImFontGlyphRangesBuilder regular_ranges;
    regular_ranges.AddRanges(atlas.GetGlyphRangesChineseSimplifiedCommon());
    add_texts(regular_ranges, ui_texts());
    add_texts(regular_ranges, bold_ui_texts());
    regular_ranges.AddChar(static_cast<ImWchar>(IM_UNICODE_CODEPOINT_INVALID));
    for (ImWchar cp : regular_face_.extra) regular_ranges.AddChar(cp);
    regular_face_.ranges = finish(regular_ranges);

    ImFontGlyphRangesBuilder bold_ranges;
    add_texts(bold_ranges, bold_ui_texts());
    bold_ranges.AddChar(static_cast<ImWchar>(IM_UNICODE_CODEPOINT_INVALID));
    for (ImWchar cp : bold_face_.extra) bold_ranges.AddChar(cp);
    bold_face_.ranges = finish(bold_ranges);

    ImFontGlyphRangesBuilder painted_ranges;
    static const ImWchar latin[] = {0x0020, 0x00FF, 0};
    painted_ranges.AddRanges(latin);
    add_texts(painted_ranges, painted_ui_texts());
    painted_ranges.AddChar(static_cast<ImWchar>(IM_UNICODE_CODEPOINT_INVALID));
    for (ImWchar cp : painted_face_.extra) painted_ranges.AddChar(cp);
    painted_face_.ranges = finish(painted_ranges);

    regular_ = atlas.AddFontDefault();
    add_cjk(atlas, embedded_regular_font(), true, regular_face_.ranges);
    // The bold font is the built-in one again with Noto Sans CJK SC Bold behind it: the same
    // line height and the same Latin letters (the built-in font has no bold), bold Chinese.
    bold_ = atlas.AddFontDefault();
    add_cjk(atlas, embedded_bold_font(), true, bold_face_.ranges);

    for (size_t i = 0; i < std::size(painted_sizes); ++i)
        painted_[i] = painted_wanted_
                          ? add_painted(atlas, painted_sizes[i] * cjk_pixel_size / base_line_size,
                                        painted_face_.ranges)
                          : nullptr;

    int regular_fffd = add_replacement_glyph(atlas, regular_);
    int bold_fffd = add_replacement_glyph(atlas, bold_);
    int painted_fffd[std::size(painted_sizes)];
    for (size_t i = 0; i < std::size(painted_sizes); ++i)
        painted_fffd[i] = painted_[i] ? add_replacement_glyph(atlas, painted_[i]) : -1;

    atlas.Build();
    unsigned char* alpha = nullptr;
    atlas.GetTexDataAsAlpha8(&alpha, &atlas_width_, &atlas_height_);
    paint_replacement_glyph(atlas, regular_fffd, alpha, atlas_width_);
    paint_replacement_glyph(atlas, bold_fffd, alpha, atlas_width_);
    for (int index : painted_fffd)
        if (index >= 0) paint_replacement_glyph(atlas, index, alpha, atlas_width_);
    unsigned char* pixels = nullptr; // made from the alpha texture, drawn glyph included
    atlas.GetTexDataAsRGBA32(&pixels, &atlas_width_, &atlas_height_);
    // ImGui copies the font file for every font added (some 20 MB each, four or six times);
    // the glyphs and the texture are made, so the copies go. The next build starts afresh.
    atlas.ClearInputData();
    ++builds_;

    // Everything asked for is now either in the atlas or in no font of the program; neither
    // needs another build.
    settle(regular_face_);
    settle(bold_face_);
    settle(painted_face_);
    pending_regular_ = pending_bold_ = pending_painted_ = false;
}

void FontManager::settle(Face& face) {
    const std::vector<ImWchar>& asked = face.ranges;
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

bool FontManager::rebuild_if_needed(ImFontAtlas& atlas) {
    if (!rebuild_pending()) return false;
    build(atlas);
    return true;
}

} // namespace velmora::app
