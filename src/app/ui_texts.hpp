// Every fixed text the program shows (labels, buttons, hints, tooltips, and every message of
// the catalogue in texts/, including the fixed parts of formatted messages). The font atlas
// is built with their characters from the start, so none of them has to wait for a rebuild.
// When a panel gains a label, add it in ui_texts.cpp (a message goes into the catalogue); the
// UI tests check that every listed text is fully covered by the atlas.
#pragma once

#include <span>
#include <string_view>

namespace velmora::app {

// Texts drawn in the regular face.
std::span<const std::string_view> ui_texts();
// Texts drawn in bold (the bold font holds the built-in Latin glyphs and the characters of
// these, plus what note_bold_text() adds at run time).
std::span<const std::string_view> bold_ui_texts();
// Texts painted at a size of their own (FontManager::painted): their characters are in
// those fonts from the start. Each also belongs to ui_texts().
std::span<const std::string_view> painted_ui_texts();

} // namespace velmora::app
