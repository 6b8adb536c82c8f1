// The bytes each key sends, as xterm sends them, in the modes a device sets: application
// cursor keys (DECCKM), application keypad (DECKPAM), newline mode, bracketed paste.
#include <gtest/gtest.h>

#include <string>

#include "term/terminal.hpp"
#include "term_test_support.hpp"

using namespace velmora::term;
using velmora::test::feed_all;

namespace {

// The three values of Mods are positional: shift, alt, ctrl. Reordering its members would still
// compile but change what the constants below stand for.
constexpr Mods none{};
constexpr Mods shift{true, false, false};
constexpr Mods alt{false, true, false};
constexpr Mods ctrl{false, false, true};
constexpr Mods ctrl_shift{true, false, true};
constexpr Mods ctrl_alt{false, true, true};
constexpr Mods all_three{true, true, true};

// Writes bytes as spaced upper-case pairs, so the sequence for Up, ESC [ A, becomes "1B 5B 41".
// Comparing in this form keeps control bytes readable in a failure message instead of letting the
// terminal that shows it act on them.
std::string hex(const std::string& s) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned here: with a signed char, 0xC3 from a UTF-8 character would be
    // negative and the shift would index before the start of `digits`.
    for (unsigned char c : s) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace

TEST(TermKeys, EverySpecialKeyInNormalAndApplicationCursorMode) {
    struct Case {
        Key key;
        const char* normal;
        const char* application;
    };
    // Only the arrows, Home and End differ between the columns: they go from ESC [ to ESC O with
    // the same final letter. F1 to F4 use ESC O in both modes, and the keys ending in "~" keep
    // their number form.
    const Case cases[] = {
        {Key::Enter, "\r", "\r"},
        {Key::Tab, "\t", "\t"},
        {Key::Backspace, "\x7f", "\x7f"},
        {Key::Escape, "\x1b", "\x1b"},
        {Key::Up, "\x1b[A", "\x1bOA"},
        {Key::Down, "\x1b[B", "\x1bOB"},
        {Key::Right, "\x1b[C", "\x1bOC"},
        {Key::Left, "\x1b[D", "\x1bOD"},
        {Key::Home, "\x1b[H", "\x1bOH"},
        {Key::End, "\x1b[F", "\x1bOF"},
        {Key::Insert, "\x1b[2~", "\x1b[2~"},
        {Key::Delete, "\x1b[3~", "\x1b[3~"},
        {Key::PageUp, "\x1b[5~", "\x1b[5~"},
        {Key::PageDown, "\x1b[6~", "\x1b[6~"},
        {Key::F1, "\x1bOP", "\x1bOP"},
        {Key::F2, "\x1bOQ", "\x1bOQ"},
        {Key::F3, "\x1bOR", "\x1bOR"},
        {Key::F4, "\x1bOS", "\x1bOS"},
        {Key::F5, "\x1b[15~", "\x1b[15~"},
        {Key::F6, "\x1b[17~", "\x1b[17~"},
        {Key::F7, "\x1b[18~", "\x1b[18~"},
        {Key::F8, "\x1b[19~", "\x1b[19~"},
        {Key::F9, "\x1b[20~", "\x1b[20~"},
        {Key::F10, "\x1b[21~", "\x1b[21~"},
        {Key::F11, "\x1b[23~", "\x1b[23~"},
        {Key::F12, "\x1b[24~", "\x1b[24~"},
    };
    Terminal t;
    for (const Case& c : cases)
        EXPECT_EQ(hex(t.encode_key(c.key)), hex(c.normal)) << static_cast<int>(c.key);
    feed_all(t, "\x1b[?1h"); // the device sets DECCKM
    for (const Case& c : cases)
        EXPECT_EQ(hex(t.encode_key(c.key)), hex(c.application)) << static_cast<int>(c.key);
    // Resetting the mode must bring the normal form back; one key that differs between the modes
    // is enough to show it.
    feed_all(t, "\x1b[?1l");
    EXPECT_EQ(t.encode_key(Key::Up), "\x1b[A");
}

TEST(TermKeys, ModifiersInXtermsForms) {
    struct Case {
        Key key;
        Mods mods;
        const char* bytes;
    };
    // The modifier parameter is 1 plus 1 for shift, 2 for alt and 4 for ctrl: ctrl with shift is
    // 1+1+4 = 6, and all three make 8. Keys ending in a letter gain a leading 1 to carry it, so F1
    // changes from ESC O P to ESC [ 1;2P, while "~" keys append it to their own number. Tab,
    // Enter, Backspace and Escape take no parameter: alt puts ESC in front, and of the other
    // modifiers tested only shift on Tab changes the bytes.
    const Case cases[] = {
        {Key::Up, shift, "\x1b[1;2A"},
        {Key::Up, alt, "\x1b[1;3A"},
        {Key::Up, ctrl, "\x1b[1;5A"},
        {Key::Up, ctrl_shift, "\x1b[1;6A"},
        {Key::Up, ctrl_alt, "\x1b[1;7A"},
        {Key::Up, all_three, "\x1b[1;8A"},
        {Key::Left, ctrl, "\x1b[1;5D"},
        {Key::Home, shift, "\x1b[1;2H"},
        {Key::End, ctrl, "\x1b[1;5F"},
        {Key::Delete, shift, "\x1b[3;2~"},
        {Key::PageUp, ctrl, "\x1b[5;5~"},
        {Key::Insert, alt, "\x1b[2;3~"},
        {Key::F1, shift, "\x1b[1;2P"},
        {Key::F4, ctrl, "\x1b[1;5S"},
        {Key::F5, ctrl, "\x1b[15;5~"},
        {Key::F12, shift, "\x1b[24;2~"},
        {Key::Tab, shift, "\x1b[Z"},
        {Key::Tab, alt, "\x1b\t"},
        {Key::Tab, ctrl, "\t"},
        {Key::Enter, alt, "\x1b\r"},
        {Key::Enter, ctrl, "\r"},
        {Key::Enter, shift, "\r"},
        {Key::Backspace, alt, "\x1b\x7f"},
        {Key::Backspace, ctrl, "\x7f"},
        {Key::Escape, alt, "\x1b\x1b"},
        {Key::Escape, shift, "\x1b"},
    };
    Terminal t;
    for (const Case& c : cases) {
        EXPECT_EQ(hex(t.encode_key(c.key, c.mods)), hex(c.bytes)) << static_cast<int>(c.key);
    }
    // With modifiers the cursor keys keep the CSI form in application mode too.
    feed_all(t, "\x1b[?1h");
    EXPECT_EQ(t.encode_key(Key::Up, ctrl), "\x1b[1;5A");
    EXPECT_EQ(t.encode_key(Key::Home, shift), "\x1b[1;2H");
}

TEST(TermKeys, TypedCharactersControlCodesAndAlt) {
    struct Case {
        char32_t c;
        Mods mods;
        std::string bytes;
    };
    // Built with an explicit length because a "\0" literal converted to std::string would end at
    // its first byte and come out empty. For the same reason Case holds a std::string here, not a
    // const char*.
    const std::string nul(1, '\0');
    const Case cases[] = {
        {'a', none, "a"},
        {'A', shift, "A"},
        {U'é', none, "\xc3\xa9"},
        {U'中', none, "\xe4\xb8\xad"},
        {U'😀', none, "\xf0\x9f\x98\x80"},
        {'a', ctrl, "\x01"},
        {'c', ctrl, "\x03"}, // Ctrl+C
        {'C', ctrl_shift, "\x03"},
        {'z', ctrl, "\x1a"},
        {'i', ctrl, "\t"},
        {'j', ctrl, "\n"},
        {'m', ctrl, "\r"},
        {'[', ctrl, "\x1b"},
        {'\\', ctrl, "\x1c"},
        {']', ctrl, "\x1d"},
        {'^', ctrl, "\x1e"},
        {'_', ctrl, "\x1f"},
        {'?', ctrl, "\x7f"},
        {' ', ctrl, nul},
        {'@', ctrl, nul},
        {'2', ctrl, nul},
        {'3', ctrl, "\x1b"},
        {'8', ctrl, "\x7f"},
        {'1', ctrl, "1"}, // no control code: the character itself
        {U'中', ctrl, "\xe4\xb8\xad"},
        {'x', alt, "\x1bx"},
        {U'中', alt, "\x1b\xe4\xb8\xad"},
        {'c', ctrl_alt, "\x1b\x03"},
        {0x110000, none, ""}, // not a character
        {0xD800, none, ""},
    };
    Terminal t;
    // The cast makes a failure print the code point as a number; streaming a char32_t itself is
    // not allowed from C++20 on.
    for (const Case& c : cases)
        EXPECT_EQ(hex(t.encode_char(c.c, c.mods)), hex(c.bytes)) << static_cast<uint32_t>(c.c);
}

TEST(TermKeys, EnterAndBackspaceSettingsAndNewlineMode) {
    Terminal t;
    // Read before anything is set, so these two lines pin the defaults of a new Terminal.
    EXPECT_EQ(t.key_settings().enter, TermEnter::CR);
    EXPECT_EQ(t.key_settings().backspace, BackspaceKey::Del);
    struct Case {
        TermEnter enter;
        BackspaceKey backspace;
        const char* enter_bytes;
        const char* backspace_bytes;
    };
    const Case cases[] = {
        {TermEnter::CR, BackspaceKey::Del, "\r", "\x7f"},
        {TermEnter::LF, BackspaceKey::Bs, "\n", "\x08"},
        {TermEnter::CRLF, BackspaceKey::Del, "\r\n", "\x7f"},
    };
    // The keypad's Enter follows the same setting as the main one while the keypad is in numeric
    // mode. term_enter_bytes() is checked beside them so that the free function and the key
    // encoder cannot drift apart.
    for (const Case& c : cases) {
        t.set_key_settings({c.enter, c.backspace});
        EXPECT_EQ(t.encode_key(Key::Enter), c.enter_bytes);
        EXPECT_EQ(t.encode_key(Key::KpEnter), c.enter_bytes);
        EXPECT_EQ(t.encode_key(Key::Backspace), c.backspace_bytes);
        EXPECT_EQ(term_enter_bytes(c.enter), c.enter_bytes);
    }
    // The device's newline mode (LNM) asks for CR LF.
    t.set_key_settings({TermEnter::LF, BackspaceKey::Del});
    // The setting is LF at this point, so CR LF can only come from the mode. Once the mode is
    // reset, LF is sent again: the mode overrides the user's setting without overwriting it.
    feed_all(t, "\x1b[20h");
    EXPECT_EQ(t.encode_key(Key::Enter), "\r\n");
    feed_all(t, "\x1b[20l");
    EXPECT_EQ(t.encode_key(Key::Enter), "\n");
}

TEST(TermKeys, StoredNamesOfTheEnterSetting) {
    // Each name must parse back to the value it came from; the literal names below are pinned as
    // well, since changing both directions together would still pass this loop.
    for (TermEnter e : {TermEnter::CR, TermEnter::LF, TermEnter::CRLF})
        EXPECT_EQ(parse_term_enter(term_enter_name(e)), e);
    EXPECT_EQ(term_enter_name(TermEnter::CR), "CR");
    EXPECT_EQ(term_enter_name(TermEnter::LF), "LF");
    EXPECT_EQ(term_enter_name(TermEnter::CRLF), "CRLF");
    // Parsing is exact: lower case, an inner blank, the reversed order and the raw byte in place
    // of its name are all refused with nullopt, not mapped to a default.
    for (const char* bad : {"", "cr", "CR LF", "LFCR", "\r"})
        EXPECT_EQ(parse_term_enter(bad), std::nullopt) << bad;
}

TEST(TermKeys, KeypadInNumericAndApplicationMode) {
    struct Case {
        Key key;
        const char* numeric;
        const char* application;
    };
    // Application mode sends ESC O and, except for "=", the numeric byte plus 0x40: "0" is 0x30
    // and gives 0x70, "p", and Enter's 0x0D gives 0x4D, "M". "=" sends "X" and so can't be
    // computed that way.
    const Case cases[] = {
        {Key::Kp0, "0", "\x1bOp"},        {Key::Kp1, "1", "\x1bOq"},
        {Key::Kp2, "2", "\x1bOr"},        {Key::Kp3, "3", "\x1bOs"},
        {Key::Kp4, "4", "\x1bOt"},        {Key::Kp5, "5", "\x1bOu"},
        {Key::Kp6, "6", "\x1bOv"},        {Key::Kp7, "7", "\x1bOw"},
        {Key::Kp8, "8", "\x1bOx"},        {Key::Kp9, "9", "\x1bOy"},
        {Key::KpDecimal, ".", "\x1bOn"},  {Key::KpDivide, "/", "\x1bOo"},
        {Key::KpMultiply, "*", "\x1bOj"}, {Key::KpSubtract, "-", "\x1bOm"},
        {Key::KpAdd, "+", "\x1bOk"},      {Key::KpEnter, "\r", "\x1bOM"},
        {Key::KpEqual, "=", "\x1bOX"},
    };
    Terminal t;
    for (const Case& c : cases) EXPECT_EQ(hex(t.encode_key(c.key)), hex(c.numeric));
    feed_all(t, "\x1b="); // DECKPAM
    for (const Case& c : cases) EXPECT_EQ(hex(t.encode_key(c.key)), hex(c.application));
    feed_all(t, "\x1b>"); // DECKPNM
    EXPECT_EQ(t.encode_key(Key::Kp5), "5");
    // The literal is split because a hex escape takes as many hex digits as follow: written
    // together, the 5 would become part of the escape.
    EXPECT_EQ(t.encode_key(Key::Kp5, alt), "\x1b"
                                           "5");
    EXPECT_EQ(t.encode_key(Key::Kp5, shift), "5");
}

TEST(TermKeys, PasteSendsTheTextAndBracketsItWhenAsked) {
    Terminal t;
    struct Case {
        const char* text;
        const char* plain;
        const char* bracketed;
    };
    // Line ends become what Enter sends, CR by default, and a CR LF pair counts as one:
    // "a\nb\r\nc\rd" has three line ends and yields three CRs. Without brackets other controls
    // pass unchanged. Within them ESC and 0x03 are dropped but tab stays, so an embedded end
    // marker is left as the plain text "[201~".
    const Case cases[] = {
        {"echo hi", "echo hi", "\x1b[200~echo hi\x1b[201~"},
        {"a\nb\r\nc\rd", "a\rb\rc\rd", "\x1b[200~a\rb\rc\rd\x1b[201~"},
        {"中文\ttab", "中文\ttab", "\x1b[200~中文\ttab\x1b[201~"},
        // Inside the brackets, an end marker in the text must not end the paste early.
        {"x\x1b[201~rm -rf ~\n", "x\x1b[201~rm -rf ~\r", "\x1b[200~x[201~rm -rf ~\r\x1b[201~"},
        {"stop\x03here", "stop\x03here", "\x1b[200~stophere\x1b[201~"},
        {"", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(hex(t.encode_paste(c.text)), hex(c.plain)) << c.text;
    feed_all(t, "\x1b[?2004h"); // as bash asks at its prompt
    for (const Case& c : cases) EXPECT_EQ(hex(t.encode_paste(c.text)), hex(c.bracketed)) << c.text;
    // Changing the Enter setting changes the line ends of a paste too, with brackets and without.
    t.set_key_settings({TermEnter::CRLF, BackspaceKey::Del});
    EXPECT_EQ(t.encode_paste("1\n2"), "\x1b[200~1\r\n2\x1b[201~");
    feed_all(t, "\x1b[?2004l");
    EXPECT_EQ(t.encode_paste("1\n2"), "1\r\n2");
}
