// Keys as xterm sends them.
//
// libvterm's vterm_keyboard_key gives xterm's bytes for the cursor keys (CSI or SS3 with
// DECCKM), Home and End, Insert, Delete, Page Up and Down, F1-F12, Shift+Tab and the keypad in
// application mode, all with xterm's "CSI 1;m X" and "CSI n;m ~" modifier forms, and it knows
// the modes the device set; those keys go through it. The rest is done here, because libvterm
// sends something else than xterm:
// - Enter: the "回车发送" setting (libvterm: CR, or CR LF in newline mode, which is kept);
//   Ctrl or Shift with it give "CSI 13;m u" in libvterm, a plain Enter in xterm.
// - Backspace: the DEL/BS setting; libvterm only DEL, and "CSI 127;m u" with Ctrl.
// - Escape and Tab with Ctrl or Shift, and Ctrl with i, j, m, [ and digits: libvterm sends
//   "CSI n;m u" forms that shells do not read; xterm sends the control code or the key.
// - Alt with a character beyond ASCII: libvterm sends only its low byte.
// - Keypad Enter in numeric mode: libvterm sends LF; xterm sends what Enter sends.
// - Paste: libvterm adds the bracket markers only; line breaks and the filtering inside the
//   brackets are done here.
#include "term/terminal_impl.hpp"

namespace velmora::term {

std::string_view term_enter_bytes(TermEnter e) {
    switch (e) {
    case TermEnter::CR:
        return "\r";
    case TermEnter::LF:
        return "\n";
    case TermEnter::CRLF:
        return "\r\n";
    }
    return "\r";
}

namespace {

int vterm_mods(Mods m) {
    return (m.shift ? VTERM_MOD_SHIFT : 0) | (m.alt ? VTERM_MOD_ALT : 0) |
           (m.ctrl ? VTERM_MOD_CTRL : 0);
}

// The control code Ctrl with `c` sends in xterm, or -1 when it has none (the character is
// sent as it is). Ctrl+2 to Ctrl+8 are the VT220 keyboard's forms of the same codes.
int control_code(char32_t c) {
    if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 1);
    if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A' + 1);
    switch (c) {
    case '@':
    case ' ':
    case '2':
        return 0x00;
    case '[':
    case '3':
        return 0x1b;
    case '\\':
    case '4':
        return 0x1c;
    case ']':
    case '5':
        return 0x1d;
    case '^':
    case '6':
        return 0x1e;
    case '_':
    case '7':
    case '/':
        return 0x1f;
    case '?':
    case '8':
        return 0x7f;
    default:
        return -1;
    }
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string with_alt(bool alt, std::string_view bytes) {
    std::string out = alt ? "\x1b" : "";
    out.append(bytes);
    return out;
}

VTermKey vterm_key_of(Key k) {
    switch (k) {
    case Key::Up:
        return VTERM_KEY_UP;
    case Key::Down:
        return VTERM_KEY_DOWN;
    case Key::Left:
        return VTERM_KEY_LEFT;
    case Key::Right:
        return VTERM_KEY_RIGHT;
    case Key::Insert:
        return VTERM_KEY_INS;
    case Key::Delete:
        return VTERM_KEY_DEL;
    case Key::Home:
        return VTERM_KEY_HOME;
    case Key::End:
        return VTERM_KEY_END;
    case Key::PageUp:
        return VTERM_KEY_PAGEUP;
    case Key::PageDown:
        return VTERM_KEY_PAGEDOWN;
    case Key::Kp0:
    case Key::Kp1:
    case Key::Kp2:
    case Key::Kp3:
    case Key::Kp4:
    case Key::Kp5:
    case Key::Kp6:
    case Key::Kp7:
    case Key::Kp8:
    case Key::Kp9:
        return static_cast<VTermKey>(VTERM_KEY_KP_0 +
                                     (static_cast<int>(k) - static_cast<int>(Key::Kp0)));
    case Key::KpDecimal:
        return VTERM_KEY_KP_PERIOD;
    case Key::KpDivide:
        return VTERM_KEY_KP_DIVIDE;
    case Key::KpMultiply:
        return VTERM_KEY_KP_MULT;
    case Key::KpSubtract:
        return VTERM_KEY_KP_MINUS;
    case Key::KpAdd:
        return VTERM_KEY_KP_PLUS;
    case Key::KpEnter:
        return VTERM_KEY_KP_ENTER;
    case Key::KpEqual:
        return VTERM_KEY_KP_EQUAL;
    default:
        break;
    }
    if (k >= Key::F1 && k <= Key::F12)
        return static_cast<VTermKey>(
            VTERM_KEY_FUNCTION(1 + static_cast<int>(k) - static_cast<int>(Key::F1)));
    return VTERM_KEY_NONE;
}

} // namespace

namespace {

// What Enter sends: CR LF while the device has set newline mode (LNM), else the setting.
std::string enter_bytes(Terminal::Impl& t) {
    if (t.vterm_key(VTERM_KEY_ENTER, 0) == "\r\n") return "\r\n";
    return std::string(term_enter_bytes(t.keys.enter));
}

} // namespace

std::string Terminal::encode_key(Key key, Mods mods) {
    Terminal::Impl& t = *impl_;
    switch (key) {
    case Key::Enter:
        return with_alt(mods.alt, enter_bytes(t));
    case Key::Tab:
        if (mods.shift) return t.vterm_key(VTERM_KEY_TAB, vterm_mods(mods));
        return with_alt(mods.alt, "\t");
    case Key::Backspace:
        return with_alt(mods.alt, t.keys.backspace == BackspaceKey::Bs ? "\x08" : "\x7f");
    case Key::Escape:
        return with_alt(mods.alt, "\x1b");
    default:
        break;
    }
    const VTermKey vk = vterm_key_of(key);
    if (vk >= VTERM_KEY_KP_0 && vk <= VTERM_KEY_KP_EQUAL) {
        // In numeric mode the keypad sends its character like the main keyboard; in
        // application mode (DECKPAM) libvterm's SS3 codes.
        const std::string plain = t.vterm_key(vk, 0);
        if (plain.empty() || plain[0] == '\x1b') return t.vterm_key(vk, vterm_mods(mods));
        if (key == Key::KpEnter) return with_alt(mods.alt, enter_bytes(t));
        return encode_char(static_cast<unsigned char>(plain[0]), mods);
    }
    return t.vterm_key(vk, vterm_mods(mods));
}

std::string Terminal::encode_char(char32_t c, Mods mods) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
    std::string out = mods.alt ? "\x1b" : "";
    if (mods.ctrl) {
        const int code = control_code(c);
        if (code >= 0) {
            out.push_back(static_cast<char>(code));
            return out;
        }
    }
    append_utf8(out, c);
    return out;
}

std::string Terminal::encode_paste(std::string_view utf8) {
    if (utf8.empty()) return {};
    Terminal::Impl& t = *impl_;
    const std::string open = t.capture([&] { vterm_keyboard_start_paste(t.vt); });
    const std::string close = t.capture([&] { vterm_keyboard_end_paste(t.vt); });
    const bool bracketed = !open.empty();
    const std::string enter = enter_bytes(t);
    std::string out = open;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c == '\r' || c == '\n') {
            out += enter;
            if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
        } else if (bracketed && (c < 0x20 || c == 0x7f) && c != '\t') {
            // Left out inside the brackets: an ESC [201~ in the text would end the paste and
            // the rest would run as if typed.
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out += close;
    return out;
}

void Terminal::set_key_settings(KeySettings settings) {
    impl_->keys = settings;
}

KeySettings Terminal::key_settings() const {
    return impl_->keys;
}

} // namespace velmora::term
