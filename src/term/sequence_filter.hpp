// Stands between the received bytes and libvterm 0.1.4's parser: keeps control sequences
// within what the parser can hold, and reports the ones whose effects libvterm leaves out.
//
// [SECTION] SequenceFilter
// [SECTION] Strings, repeats, character sets
// [SECTION] The parser's states
// [SECTION] The filter loop
//
// The parser stores the parameters of a CSI sequence in a fixed array of 16 and does not
// check the count: a 17th parameter (16 separators, ";" or ":") is written past the array
// over the parser's callback pointers, and the next sequence then calls through them. A
// device, or noise on the line, that sends "ESC [" and a run of semicolons would crash the
// program. Each parameter is also accumulated without a bound, so a long run of digits
// overflows a signed integer inside the library.
//
// The filter follows the parser's states byte by byte, the same way the parser changes them,
// and leaves out what the parser cannot take: the separators past the 15th together with the
// parameters they start, and any digit that would take a parameter past `max_value` (leading
// zeros are kept, "ESC [ 0000004 H" is a valid way to write 4). Everything else passes
// unchanged and in order, so a sequence within the limits reaches the parser as it was sent.
//
// The parser also mishandles a string (OSC, DCS) that reaches it in more than one write: it
// keeps only the part in the last write, and when the ESC of the terminator ESC backslash ends
// one write and the backslash starts the next, it takes the string's length as -1 and reads
// past the input. So the filter holds each string back until it ends and hands it over in one
// piece, with its terminator. A string longer than `max_string` bytes reaches the parser
// empty (it keeps 64 bytes of a string in any case, and a long string's last piece could
// read as another request).
//
// A request for a setting (DECRQSS, DCS $ q ... ST) that libvterm does not know makes it
// format its reply with a length where a pointer belongs, which crashes. The filter hands the
// parser an empty string instead and reports the request, and the terminal answers that it
// is invalid (DCS 0 $ r ST, as DEC's terminals and xterm do).
//
// REP (CSI n b, repeat the preceding character) makes the parser loop for ever when that
// character took no cell (nothing printed yet, or a zero-width character). ncurses sends REP
// on xterm-256color, so it cannot simply be left out: the filter turns its final byte into
// one the parser ignores and reports it, and the terminal prints the character itself
// (`repeat_text`).
//
// The parser's UTF-8 decoder writes two code points for one byte when a character cut short
// (a lead byte without all its continuation bytes) is followed by an ASCII one, one more than
// the buffer it was sized for: a stack overflow on plain line noise. So text reaches it only
// as whole characters: a character cut short becomes U+FFFD, and one whose last bytes have
// not arrived yet is held back until they do.
//
// A cursor position report (DSR 6, CSI 6 n) gives libvterm's absolute position also in
// origin mode, where a VT100 counts from the scrolling region's corner: the filter defuses it
// like REP and the terminal answers it.
//
// A full reset from the device (RIS, ESC c, as `reset` sends) leaves libvterm showing the
// alternate screen when it was on, and in reverse video: the filter reports it, and the
// terminal goes back to the primary screen and normal video itself.
//
// Two effects that programs rely on are missing in libvterm, so the filter reports the
// sequences right after them for the terminal to complete:
// - DECCOLM (CSI ? 3 h, CSI ? 3 l): on a VT100 selecting 80 or 132 columns also erases the
//   screen, homes the cursor and resets the scrolling region (vttest and the reset strings of
//   xterm's terminfo entry rely on it). The number of columns stays the view's to decide (a
//   serial line cannot tell the device the size).
// - Restoring the cursor (ESC 8, CSI ? 1048 l, CSI ? 1049 l) brings back the character sets
//   saved with it (DECSC saves the G0-G3 designations and the set shifted in); libvterm
//   restores position and attributes only. The filter keeps the designations and shifts it
//   sees and gives the bytes that designate the saved ones again (`restore_charsets`).
//
// Text outside sequences is scanned with memchr, so the filter costs little on plain output.
// Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace velmora::term {

//-----------------------------------------------------------------------------
// [SECTION] SequenceFilter
//-----------------------------------------------------------------------------

class SequenceFilter {
  public:
    // Parameters of one CSI sequence that reach the parser; the rest are left out.
    static constexpr int max_params = 16;
    // Largest value a parameter can take; a digit that would exceed it is left out.
    static constexpr uint32_t max_value = 65535;
    // Bytes of an unfinished string held back, at most; a longer string reaches the parser
    // empty.
    static constexpr std::size_t max_string = 4096;

    enum class Event : uint8_t {
        ColumnMode,     // a DECCOLM sequence passed
        CursorRestore,  // a cursor restore passed: send restore_charsets() to the parser
        Repeat,         // a REP was defused: send repeat_text() to the parser
        FullReset,      // RIS passed
        CursorReport,   // a DSR 6 was defused: answer it (cursor_report_private() for "?")
        InvalidRequest, // a DECRQSS libvterm cannot answer was left out: answer it invalid
    };

    // Calls `pass(const char* run, std::size_t length)` for each run of `bytes` that may go
    // on to the parser, in order, and `event(Event)` right after the run that ends with a
    // sequence it reports. A dropped byte ends a run. The runs point into `bytes`.
    template <class PassRun, class OnEvent>
    void filter(const char* bytes, std::size_t n, PassRun&& pass, OnEvent&& event);

    // The bytes that designate the character sets saved with the cursor and shift the saved
    // one in. They leave the parser in its ground state.
    std::string restore_charsets() const;

    // The preceding character (the last one passed as text) as often as the last REP asked,
    // at most `limit` times; empty when no character has been passed yet.
    std::string repeat_text(int limit) const;

    // Whether the last cursor position report asked in DEC's form (CSI ? 6 n).
    bool cursor_report_private() const { return report_private_; }

    // True when the parser is in its ground state with nothing held back: bytes of the
    // program's own can go to it now without cutting into a sequence of the device's.
    bool at_ground() const { return state_ == State::Normal && utf8_tail_.empty(); }

    // A fresh parser's state (ground, ASCII in G0-G3, G0 shifted in, nothing saved).
    void reset() { *this = SequenceFilter{}; }

  private:
    enum class State : uint8_t {
        Normal,      // text
        Esc,         // after ESC, with or without intermediates
        CsiLeader,   // after ESC [, private markers < = > ?
        CsiParams,   // digits and separators
        CsiIntermed, // intermediates before the final byte
        String,      // OSC or DCS body
        EscInString, // ESC inside a string: ST or the start of a new sequence
    };
    // What step() says about one byte.
    enum Action : uint8_t {
        Pass = 0,
        Drop = 1,
        ColumnMode = 2,
        Restore = 4,
        Repeat = 8,
        FullReset = 16,
        CursorReport = 32,
        InvalidRequest = 64,
    };

    struct Charsets {
        char g[4] = {'B', 'B', 'B', 'B'}; // final bytes of the designations (B: ASCII)
        uint8_t shifted = 0;              // the set in GL: 0 (SI), 1 (SO), 2 (LS2), 3 (LS3)
    };

    uint8_t step(unsigned char c);
    // What goes to the parser for the string just ended, and what to report about it.
    template <class PassRun> uint8_t end_string(PassRun&& pass);
    // Whether libvterm can take the DCS held in string_: anything but a request for a setting
    // (DECRQSS) it does not know.
    bool answerable_status_request() const;
    // Passes the text [bytes + i, stop) as whole UTF-8 characters, keeping what the text
    // changes (shifts, the last character); returns false when its last character is held
    // back for the next input.
    template <class PassRun>
    bool pass_text(const char* bytes, std::size_t& i, std::size_t& run, const char* stop,
                   bool input_ends, PassRun&& pass);
    // Keeps the last printable character of the whole characters [p, end).
    void remember_last_char(const char* p, const char* end);
    // The continuation bytes a UTF-8 lead byte takes in libvterm's decoder (0: not a lead).
    static int continuation_bytes(unsigned char b) {
        if (b < 0xC0 || b >= 0xFE) return 0;
        return b < 0xE0 ? 1 : b < 0xF0 ? 2 : b < 0xF8 ? 3 : b < 0xFC ? 4 : 5;
    }
    static bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
    uint8_t on_escape_final(unsigned char c);
    uint8_t on_csi_final(unsigned char c);
    void start_csi() {
        state_ = State::CsiLeader;
        separators_ = 0;
        value_ = 0;
        dropping_ = false;
        dec_private_ = false;
        leader_ = false;
        seen_ = 0;
        intermediates_ = false;
        first_param_ = 0;
    }
    void end_param() {
        if (separators_ == 0) first_param_ = value_;
        if (!dropping_) {
            if (value_ == 3) seen_ |= Seen3;
            if (value_ == 1048 || value_ == 1049) seen_ |= SeenSaveCursor;
        }
        value_ = 0;
    }

    enum : uint8_t { Seen3 = 1, SeenSaveCursor = 2 };

    State state_ = State::Normal;
    // CSI
    int separators_ = 0;
    uint32_t value_ = 0;
    bool dropping_ = false;      // past max_params: drop parameter bytes until the end
    bool dec_private_ = false;   // the sequence has the leader "?"
    bool leader_ = false;        // it has a leader (< = > ?)
    uint32_t first_param_ = 0;   // the value of its first parameter
    uint8_t seen_ = 0;           // parameters of interest among those passed
    bool intermediates_ = false; // it has intermediate bytes
    // ESC
    char esc_intermediate_ = 0; // the first intermediate of an escape sequence
    // Character sets
    Charsets current_, saved_;
    // The string being held back, from its first byte after ESC P or ESC ].
    std::string string_;
    bool string_dcs_ = false;
    bool string_long_ = false;
    // How the last string ended, and its last byte: the terminator (BEL or the backslash of
    // ESC backslash, with controls between them run as they come), CAN or SUB, or the byte
    // after an ESC that began another sequence.
    enum class StringEnd : uint8_t {
        Terminated,
        Cancelled,
        Escaped
    } string_how_ = StringEnd::Escaped;
    char string_last_ = 0;
    // The first bytes of a character at the end of the last input, held back for the rest.
    std::string utf8_tail_;
    // The last character passed as text (its UTF-8 bytes) and the count of the last REP.
    char last_char_[4] = {};
    uint8_t last_len_ = 0;
    uint32_t repeat_ = 0;
    bool report_private_ = false;
};

//-----------------------------------------------------------------------------
// [SECTION] Strings, repeats, character sets
//-----------------------------------------------------------------------------

inline std::string SequenceFilter::repeat_text(int limit) const {
    std::string out;
    const uint32_t most = limit > 0 ? static_cast<uint32_t>(limit) : 0;
    for (uint32_t i = 0; i < repeat_ && i < most; ++i) out.append(last_char_, last_len_);
    return out;
}

inline std::string SequenceFilter::restore_charsets() const {
    static constexpr char designators[4] = {'(', ')', '*', '+'};
    std::string out;
    for (int i = 0; i < 4; ++i) {
        out += '\x1b';
        out += designators[i];
        out += saved_.g[i];
    }
    static constexpr const char* shifts[4] = {"\x0f", "\x0e", "\x1bn", "\x1bo"};
    out += shifts[saved_.shifted & 3];
    return out;
}

template <class PassRun> uint8_t SequenceFilter::end_string(PassRun&& pass) {
    uint8_t action = Pass;
    if (string_long_) {
        // Only how it ended, so the parser ends it the same way.
        if (string_how_ == StringEnd::Terminated) {
            pass("\x1b\\", 2);
        } else if (string_how_ == StringEnd::Cancelled) {
            pass(&string_last_, 1);
        } else {
            const char again[2] = {'\x1b', string_last_};
            pass(again, 2);
        }
    } else if (string_how_ == StringEnd::Terminated && string_dcs_ &&
               !answerable_status_request()) {
        pass("\x1b\\", 2);
        action = InvalidRequest;
    } else {
        pass(string_.data(), string_.size());
    }
    string_.clear();
    string_long_ = false;
    return action;
}

inline bool SequenceFilter::answerable_status_request() const {
    // The DCS as the parser reads it: C0 controls and DEL run or vanish, they are not part of
    // it, nor is the terminator (its ESC is a control too).
    std::string body;
    const std::size_t end = string_.size() - 1; // the terminator's last byte
    for (std::size_t k = 0; k < end; ++k)
        if (static_cast<unsigned char>(string_[k]) >= 0x20 && string_[k] != 0x7f)
            body += string_[k];
    if (body.compare(0, 2, "$q") != 0) return true; // not DECRQSS
    const std::string setting = body.substr(2);
    return setting == "m" || setting == "r" || setting == "s" || setting == " q" ||
           setting == "\"q";
}

inline void SequenceFilter::remember_last_char(const char* p, const char* end) {
    const char* q = end;
    while (q > p && (static_cast<unsigned char>(q[-1]) < 0x20 || q[-1] == 0x7f)) --q;
    if (q == p) return;
    const char* last = q - 1;
    while (last > p && q - last <= 6 && is_continuation(*last)) --last;
    const auto len = static_cast<std::size_t>(q - last);
    if (len <= sizeof last_char_ &&
        static_cast<int>(len) == 1 + continuation_bytes(static_cast<unsigned char>(*last))) {
        std::memcpy(last_char_, last, len);
        last_len_ = static_cast<uint8_t>(len);
    } else if (len == 1 && static_cast<unsigned char>(*last) < 0x80) {
        last_char_[0] = *last;
        last_len_ = 1;
    } else {
        std::memcpy(last_char_, "\xEF\xBF\xBD", 3); // shown as U+FFFD by the parser too
        last_len_ = 3;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] The parser's states
//-----------------------------------------------------------------------------

inline uint8_t SequenceFilter::on_escape_final(unsigned char c) {
    state_ = State::Normal;
    switch (esc_intermediate_) {
    case '(':
    case ')':
    case '*':
    case '+': {
        static constexpr char designators[] = "()*+";
        current_.g[std::strchr(designators, esc_intermediate_) - designators] =
            static_cast<char>(c);
        return Pass;
    }
    case 0:
        break;
    default:
        return Pass; // ESC # 8 (DECALN) and others
    }
    switch (c) {
    case '7': // DECSC
        saved_ = current_;
        return Pass;
    case '8': // DECRC
        current_ = saved_;
        return Restore;
    case 'c': // RIS
        current_ = saved_ = Charsets{};
        return FullReset;
    case 'n': // LS2
        current_.shifted = 2;
        return Pass;
    case 'o': // LS3
        current_.shifted = 3;
        return Pass;
    default:
        return Pass;
    }
}

inline uint8_t SequenceFilter::on_csi_final(unsigned char c) {
    state_ = State::Normal;
    if (c == 'b' && !leader_ && !intermediates_) {
        repeat_ = first_param_ ? first_param_ : 1;
        return Repeat;
    }
    if (c == 'n' && first_param_ == 6 && separators_ == 0 && !intermediates_ &&
        (!leader_ || dec_private_)) {
        report_private_ = dec_private_;
        return CursorReport;
    }
    if (!dec_private_ || intermediates_ || (c != 'h' && c != 'l')) return Pass;
    uint8_t action = Pass;
    if (seen_ & Seen3) action |= ColumnMode;
    if (seen_ & SeenSaveCursor) {
        if (c == 'h') {
            saved_ = current_;
        } else {
            current_ = saved_;
            action |= Restore;
        }
    }
    return action;
}

inline uint8_t SequenceFilter::step(unsigned char c) {
    // The parser looks at these before its state.
    if (c == 0x00 || c == 0x7f) return Pass;
    if (c == 0x18 || c == 0x1a) { // CAN, SUB abort any sequence
        if (state_ == State::String || state_ == State::EscInString)
            string_how_ = StringEnd::Cancelled;
        state_ = State::Normal;
        return Pass;
    }
    if (c == 0x1b) {
        state_ = state_ == State::String ? State::EscInString : State::Esc;
        esc_intermediate_ = 0;
        return Pass;
    }
    if (c == 0x07 && state_ == State::String) { // BEL ends an OSC or DCS
        string_how_ = StringEnd::Terminated;
        state_ = State::Normal;
        return Pass;
    }
    if (c < 0x20) {                          // other C0 controls run without changing the state
        if (c == 0x0e) current_.shifted = 1; // SO
        if (c == 0x0f) current_.shifted = 0; // SI
        return Pass;
    }

    switch (state_) {
    case State::Normal:
    case State::String:
        return Pass;
    case State::EscInString:
        if (c == 0x5c) { // ST
            string_how_ = StringEnd::Terminated;
            state_ = State::Normal;
            return Pass;
        }
        string_how_ = StringEnd::Escaped;
        state_ = State::Esc;
        [[fallthrough]];
    case State::Esc:
        if (c == 0x5b) {
            start_csi();
        } else if (c == 0x50 || c == 0x5d) { // DCS, OSC
            state_ = State::String;
            string_dcs_ = c == 0x50;
            string_long_ = false;
        } else if (c >= 0x20 && c <= 0x2f) {
            if (!esc_intermediate_) esc_intermediate_ = static_cast<char>(c);
        } else if (c >= 0x30 && c <= 0x7e) {
            return on_escape_final(c);
        }
        // Bytes the parser ignores in an escape keep it open.
        return Pass;
    case State::CsiLeader:
        if (c >= 0x3c && c <= 0x3f) {
            if (c == '?') dec_private_ = true;
            leader_ = true;
            return Pass;
        }
        state_ = State::CsiParams;
        [[fallthrough]];
    case State::CsiParams:
        if (c >= '0' && c <= '9') {
            if (dropping_) return Drop;
            const uint32_t next = value_ * 10 + (c - '0');
            if (next > max_value) return Drop;
            value_ = next;
            return Pass;
        }
        if (c == ';' || c == ':') {
            if (dropping_) return Drop;
            end_param();
            if (separators_ == max_params - 1) {
                dropping_ = true;
                return Drop;
            }
            ++separators_;
            return Pass;
        }
        end_param();
        state_ = State::CsiIntermed;
        [[fallthrough]];
    case State::CsiIntermed:
        if (c >= 0x20 && c <= 0x2f) {
            intermediates_ = true;
            return Pass;
        }
        if (c >= 0x40 && c <= 0x7e) return on_csi_final(c);
        state_ = State::Normal; // an invalid byte ends the sequence unrun
        return Pass;
    }
    return Pass;
}

template <class PassRun>
bool SequenceFilter::pass_text(const char* bytes, std::size_t& i, std::size_t& run,
                               const char* stop, bool input_ends, PassRun&& pass) {
    static constexpr char replacement[] = "\xEF\xBF\xBD";
    const char* p = bytes + i;
    const char* q = p;
    const char* kept = p; // start of the whole characters since the last replacement
    while (q < stop) {
        const auto b = static_cast<unsigned char>(*q);
        if (b < 0x80) {
            if (b == 0x0e) current_.shifted = 1; // SO
            if (b == 0x0f) current_.shifted = 0; // SI
            ++q;
            continue;
        }
        const int need = continuation_bytes(b);
        int have = 0;
        while (have < need && q + 1 + have < stop && is_continuation(q[1 + have])) ++have;
        if (have == need) {
            q += 1 + need; // a whole character, or a stray byte the parser takes as one
            continue;
        }
        remember_last_char(kept, q);
        if (q + 1 + have == stop && input_ends) {
            // The rest of the character is still to come.
            if (q > bytes + run) pass(bytes + run, static_cast<std::size_t>(q - (bytes + run)));
            utf8_tail_.assign(q, stop);
            i = run = static_cast<std::size_t>(stop - bytes);
            return false;
        }
        // Cut short by a byte that cannot continue it: one U+FFFD.
        if (q > bytes + run) pass(bytes + run, static_cast<std::size_t>(q - (bytes + run)));
        pass(replacement, 3);
        std::memcpy(last_char_, replacement, 3);
        last_len_ = 3;
        q += 1 + have;
        kept = q;
        run = static_cast<std::size_t>(q - bytes);
    }
    remember_last_char(kept, stop);
    i = static_cast<std::size_t>(stop - bytes);
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] The filter loop
//-----------------------------------------------------------------------------

template <class PassRun, class OnEvent>
void SequenceFilter::filter(const char* bytes, std::size_t n, PassRun&& pass, OnEvent&& event) {
    auto fire = [&](uint8_t action) {
        if (action & ColumnMode) event(Event::ColumnMode);
        if (action & Restore) event(Event::CursorRestore);
        if (action & Repeat) event(Event::Repeat);
        if (action & FullReset) event(Event::FullReset);
        if (action & CursorReport) event(Event::CursorReport);
        if (action & InvalidRequest) event(Event::InvalidRequest);
    };
    std::size_t run = 0; // start of the run not yet passed on
    std::size_t i = 0;
    if (!utf8_tail_.empty()) {
        // Complete the character held back from the last input, or give it up.
        const int need = continuation_bytes(static_cast<unsigned char>(utf8_tail_[0]));
        while (static_cast<int>(utf8_tail_.size()) <= need && i < n && is_continuation(bytes[i]))
            utf8_tail_.push_back(bytes[i++]);
        if (static_cast<int>(utf8_tail_.size()) <= need && i == n) return; // still more to come
        if (static_cast<int>(utf8_tail_.size()) > need) {
            pass(utf8_tail_.data(), utf8_tail_.size());
            remember_last_char(utf8_tail_.data(), utf8_tail_.data() + utf8_tail_.size());
        } else {
            pass("\xEF\xBF\xBD", 3);
            std::memcpy(last_char_, "\xEF\xBF\xBD", 3);
            last_len_ = 3;
        }
        utf8_tail_.clear();
        run = i;
    }
    while (i < n) {
        if (state_ == State::String || state_ == State::EscInString) {
            if (i > run) pass(bytes + run, i - run);
            uint8_t action = Pass;
            while (i < n && (state_ == State::String || state_ == State::EscInString)) {
                const char c = bytes[i++];
                if (string_.size() < max_string) {
                    string_.push_back(c);
                } else {
                    string_long_ = true;
                }
                string_last_ = c;
                const bool restart = state_ == State::EscInString && (c == 0x50 || c == 0x5d);
                const bool was_long = string_long_;
                action = step(static_cast<unsigned char>(c));
                if (restart) {
                    // ESC P or ESC ] inside a string drops that one and begins another: the
                    // parser gets the end of the first now, the second when it ends.
                    if (was_long) {
                        const char again[2] = {'\x1b', c};
                        pass(again, 2);
                    } else {
                        pass(string_.data(), string_.size());
                    }
                    string_.clear();
                }
            }
            run = i;
            if (state_ != State::String && state_ != State::EscInString)
                fire(action | end_string(pass));
            continue;
        }
        if (state_ == State::Normal) {
            // Text up to the next ESC, the only byte that leaves the ground state (the parser
            // takes 8-bit C1 codes as text in UTF-8 mode).
            const char* p = bytes + i;
            const char* end = bytes + n;
            const void* esc = std::memchr(p, 0x1b, static_cast<std::size_t>(end - p));
            const char* stop = esc ? static_cast<const char*>(esc) : end;
            if (!pass_text(bytes, i, run, stop, !esc, pass)) return;
            if (!esc) break;
        }
        const uint8_t action = step(static_cast<unsigned char>(bytes[i]));
        if (action & Drop) {
            if (i > run) pass(bytes + run, i - run);
            run = i + 1;
        } else if (action & (Repeat | CursorReport)) {
            // The sequence ends with a final byte the parser ignores instead of "b".
            if (i > run) pass(bytes + run, i - run);
            pass("~", 1);
            run = i + 1;
            fire(action);
        } else if (action != Pass) {
            pass(bytes + run, i + 1 - run);
            run = i + 1;
            fire(action);
        }
        ++i;
    }
    if (n > run) pass(bytes + run, n - run);
}

} // namespace velmora::term
