// Keys of the terminal view and the settings that decide what some of them send.
//
// What each key sends is the terminal's job (Terminal::encode_key and friends), because it
// depends on modes the device sets: application cursor keys (DECCKM), the application keypad
// (DECKPAM), newline mode and bracketed paste.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::term {

enum class Key : uint8_t {
    Enter,
    Tab,
    Backspace,
    Escape,
    Up,
    Down,
    Left,
    Right,
    Insert,
    Delete,
    Home,
    End,
    PageUp,
    PageDown,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    // The numeric keypad: digits and signs in numeric mode, SS3 codes in application mode.
    Kp0,
    Kp1,
    Kp2,
    Kp3,
    Kp4,
    Kp5,
    Kp6,
    Kp7,
    Kp8,
    Kp9,
    KpDecimal,
    KpDivide,
    KpMultiply,
    KpSubtract,
    KpAdd,
    KpEnter,
    KpEqual,
};

struct Mods {
    bool shift = false;
    bool alt = false;
    bool ctrl = false;
};

// What Enter sends: "回车发送", stored as `term_enter`.
enum class TermEnter : uint8_t {
    CR,   // 0D, as a terminal sends it (the default)
    LF,   // 0A
    CRLF, // 0D 0A
};

// What Backspace sends.
enum class BackspaceKey : uint8_t {
    Del, // 7F, as xterm and most systems expect (the default)
    Bs,  // 08, for devices that erase only on ^H
};

struct KeySettings {
    TermEnter enter = TermEnter::CR;
    BackspaceKey backspace = BackspaceKey::Del;
};

// The stored texts of `term_enter`: "CR", "LF", "CRLF" (the configuration's spellings are
// these, config/schema.hpp).
constexpr std::string_view term_enter_name(TermEnter e) {
    switch (e) {
    case TermEnter::CR:
        break;
    case TermEnter::LF:
        return "LF";
    case TermEnter::CRLF:
        return "CRLF";
    }
    return "CR";
}
// The setting a stored text names; nothing for any other text (the caller takes the default).
constexpr std::optional<TermEnter> parse_term_enter(std::string_view text) {
    for (TermEnter e : {TermEnter::CR, TermEnter::LF, TermEnter::CRLF})
        if (text == term_enter_name(e)) return e;
    return std::nullopt;
}
// The bytes Enter sends with setting `e`.
std::string_view term_enter_bytes(TermEnter e);

} // namespace velmora::term
