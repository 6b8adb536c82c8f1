// Every fixed text the program shows, in every language: the catalogue in texts/ (labels,
// buttons, hints, tooltips and messages, including the fixed parts of formatted messages)
// and a few signs. The font atlas is built with their characters from the start, so none of
// them has to wait for a rebuild, and a change of language needs none. A panel's new label
// goes into the catalogue; the UI tests check that every listed text is fully covered by the
// atlas.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "texts/texts.hpp"

namespace velmora::app {

using texts::Label;

// A label of the panels in the language chosen (texts/texts.hpp): every fixed text a panel
// draws comes from there.
inline std::string_view tr(Label label) {
    return texts::text(label);
}
// The same with an ImGui identity of its own: "text##id" shows the text, and `id` (given with
// its "##") keeps two widgets of equal texts apart.
inline std::string tr_id(Label label, std::string_view id) {
    std::string out(texts::text(label));
    out += id;
    return out;
}
// A label kept as a constant that reads in the language chosen whenever it is used.
struct LabelText {
    Label label;
    operator std::string_view() const { return texts::text(label); }
    friend bool operator==(const LabelText& a, std::string_view b) {
        return std::string_view(a) == b;
    }
    friend std::ostream& operator<<(std::ostream& out, const LabelText& a) {
        return out << std::string_view(a);
    }
};

// Texts drawn in the regular face.
std::span<const std::string_view> ui_texts();
// Texts drawn in bold (the bold font holds the built-in Latin glyphs and the characters of
// these, plus what note_bold_text() adds at run time).
std::span<const std::string_view> bold_ui_texts();
// Texts painted at a size of their own (FontManager::painted): their characters are in
// those fonts from the start. Each also belongs to ui_texts().
std::span<const std::string_view> painted_ui_texts();

} // namespace velmora::app
