/*
 * Turns decoded text into visible text plus runs of style by passing it through a small state
 * machine. In the ground state, feed copies plain stretches in one piece and stops at a control
 * byte, which becomes a visible mark or, for ESC in Interpret mode, starts a sequence. CSI bytes
 * collect parameters until a final "m" applies them to the current style, which put then compares
 * with the last run of the output. State, parameters and style live in the parser between calls,
 * so a sequence may be split at any byte.
 */
#include "text/ansi.hpp"

#include <algorithm>
#include <cstring>

namespace velmora::text {

namespace {

constexpr unsigned char esc = 0x1B, bel = 0x07, can = 0x18, sub = 0x1A, del = 0x7F;

bool is_line_end(unsigned char c) {
    return c == '\n' || c == '\r';
}

// A byte that the ground state cannot copy as it is: C0 controls but TAB, CR and LF; DEL.
bool needs_attention(unsigned char c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == del;
}

// Index of the first byte at or after `i` that needs attention, or `n`.
std::size_t plain_run_end(const unsigned char* p, std::size_t i, std::size_t n) {
    // Tests eight bytes at once: subtracting 0x20 from each byte sets its top bit when the byte
    // was smaller, and XOR with 0x7F turns DEL into zero. TAB, CR, LF or a borrow from a
    // neighbouring byte can also trip the test, which is harmless because the byte loop below
    // makes the final decision.
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    while (i + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        // Some byte below 0x20, or equal to 0x7F: look closer.
        const uint64_t low = (w - ones * 0x20) & ~w & highs;
        const uint64_t x = w ^ (ones * del);
        const uint64_t is_del = (x - ones) & ~x & highs;
        if (low | is_del) break;
        i += 8;
    }
    while (i < n && !needs_attention(p[i])) ++i;
    return i;
}

Rgb dimmed(Rgb c) {
    // The product is computed as int, so it cannot overflow a byte, and the division rounds down:
    // palette red {240, 82, 79} becomes {108, 36, 35}.
    return {static_cast<uint8_t>(c.r * 45 / 100), static_cast<uint8_t>(c.g * 45 / 100),
            static_cast<uint8_t>(c.b * 45 / 100)};
}

} // namespace

Rgb ansi_color(unsigned n) {
    if (n < 16) return ansi_palette[n];
    if (n < 232) {
        static constexpr uint8_t level[6] = {0, 95, 135, 175, 215, 255};
        // The cube index is a three-digit number in base 6: 196 - 16 = 180 gives digits 5, 0, 0
        // and so {255, 0, 0}.
        n -= 16;
        return {level[n / 36], level[n / 6 % 6], level[n % 6]};
    }
    // Greys go from 8 for 232 to 238 for 255; a larger n is clamped to 255.
    const auto v = static_cast<uint8_t>(8 + 10 * (std::min(n, 255u) - 232));
    return {v, v, v};
}

Rgb ansi_background(unsigned n) {
    return n < 16 ? dimmed(ansi_palette[n]) : ansi_color(n);
}

std::string control_mark(unsigned char c) {
    static const char digits[] = "0123456789ABCDEF";
    // High half of the byte first: 0x1B gives the digits 1 and B, four characters in all.
    return {'\\', 'x', digits[c >> 4], digits[c & 15]};
}

Style StyledText::style_at(std::size_t offset) const {
    Style s;
    for (const StyleRun& r : runs) {
        // Runs are ordered by begin, so the last one starting at or before the offset decides.
        if (r.begin > offset) break;
        s = r.style;
    }
    return s;
}

void AnsiParser::set_mode(EscapeMode mode) {
    mode_ = mode;
    reset();
}

void AnsiParser::reset() {
    // The parameter fields may keep old values, since begin_csi prepares them before they are read
    // again.
    state_ = State::Ground;
    style_ = Style{};
}

void AnsiParser::end_line() {
    // The style is kept on purpose: a colour set on one line goes on into the next.
    state_ = State::Ground;
}

// Appends bytes in the given style and opens a run only when the style differs from that of the
// text before, so neighbouring runs differ and default text at the start needs none.
void AnsiParser::put(StyledText& out, const char* p, std::size_t n, const Style& style) {
    if (n == 0) return;
    const auto at = static_cast<uint32_t>(out.text.size());
    const Style& current = out.runs.empty() ? Style{} : out.runs.back().style;
    if (!(current == style)) {
        // Runs added below are followed by at least one byte at once, so this case arises when the
        // caller passes in an output whose last run starts at its very end.
        if (!out.runs.empty() && out.runs.back().begin == at) {
            out.runs.back().style = style; // nothing was shown in the style it replaces
            const bool same_as_before = out.runs.size() >= 2
                                            ? out.runs[out.runs.size() - 2].style == style
                                            : style.is_default();
            // After the replacement the run may equal its predecessor, or the default style if it
            // is the first; it is then redundant.
            if (same_as_before) out.runs.pop_back();
        } else {
            out.runs.push_back({at, style});
        }
    }
    out.text.append(p, n);
}

void AnsiParser::put_mark(StyledText& out, unsigned char c) {
    // Works on a copy, so the mark keeps the current colours and the text after it returns to the
    // unmarked style.
    Style s = style_;
    s.mark = true;
    const std::string m = control_mark(c);
    put(out, m.data(), m.size(), s);
}

void AnsiParser::begin_csi() {
    state_ = State::Csi;
    param_count_ = 0;
    param_digits_ = false;
    csi_ignored_ = false;
    // Clearing the first slot is enough: csi_byte clears each later one when its separator
    // arrives.
    params_[0] = 0;
    colon_[0] = false;
}

void AnsiParser::csi_byte(unsigned char c) {
    if (c >= '0' && c <= '9') {
        if (csi_ignored_) return;
        // While bytes arrive, param_count_ is the index of the parameter being read; at max_params
        // the rest is dropped and the first 32 still apply.
        if (param_count_ >= max_params) return; // past the last kept parameter
        const unsigned v = params_[param_count_] * 10u + (c - '0');
        // Capping instead of wrapping keeps 65536 from turning into 0, which would be read as a
        // reset.
        params_[param_count_] = static_cast<uint16_t>(std::min(v, 65535u));
        param_digits_ = true;
    } else if (c == ';' || c == ':') {
        if (param_count_ < max_params) ++param_count_;
        if (param_count_ < max_params) {
            params_[param_count_] = 0;
            colon_[param_count_] = c == ':';
        }
        param_digits_ = false;
    } else if (c >= 0x3C && c <= 0x3F) { // private markers < = > ?
        csi_ignored_ = true;
    } else if (c >= 0x20 && c <= 0x2F) { // intermediate bytes
        csi_ignored_ = true;
    } else if (c >= 0x40 && c <= 0x7E) { // the final byte
        // The final byte turns the index into a count: "1;31m" has index 1 at the "m" and ends
        // with 2 parameters, while a bare "m" stays at 0 and resets the style.
        state_ = State::Ground;
        if (c == 'm' && !csi_ignored_) {
            // The last parameter counts when it has digits or follows a separator.
            if (param_count_ < max_params && (param_digits_ || param_count_ > 0)) ++param_count_;
            apply_sgr();
        }
    }
}

void AnsiParser::apply_sgr() {
    const std::size_t n = param_count_;
    if (n == 0) {
        style_ = Style{};
        return;
    }
    // Reads the colour that follows a 38 or 48 at i and moves i past what it used. In "38;5;196;1"
    // it uses two values after the 38, so the loop goes on at the 1 and sets bold.
    auto extended = [&](std::size_t& i, bool foreground) {
        // 38;5;n or 38;2;r;g;b, or with colons: 38:5:n, 38:2:r:g:b, 38:2:id:r:g:b.
        std::size_t j = i + 1;
        // The separator before the first value decides the form. With colons the colour ends at
        // the next semicolon, so even a malformed one costs only its own values.
        const bool colons = j < n && colon_[j];
        std::size_t end = j;
        if (colons) {
            while (end < n && colon_[end]) ++end;
        } else {
            end = n;
        }
        const std::size_t have = end - j;
        bool ok = false;
        Rgb c;
        std::size_t used = have;
        if (have >= 2 && params_[j] == 5) {
            if (params_[j + 1] <= 255) {
                c = foreground ? ansi_color(params_[j + 1]) : ansi_background(params_[j + 1]);
                ok = true;
            }
            used = colons ? have : 2;
        } else if (have >= 4 && params_[j] == 2) {
            std::size_t k = j + 1;
            if (colons && have >= 5) ++k; // colour space id
            if (params_[k] <= 255 && params_[k + 1] <= 255 && params_[k + 2] <= 255) {
                c = {static_cast<uint8_t>(params_[k]), static_cast<uint8_t>(params_[k + 1]),
                     static_cast<uint8_t>(params_[k + 2])};
                ok = true;
            }
            used = colons ? have : 4;
        }
        if (ok) {
            if (foreground) {
                style_.fg = c;
                style_.has_fg = true;
            } else {
                style_.bg = c;
                style_.has_bg = true;
            }
        } else if (!colons) {
            used = have; // a malformed colour: the rest cannot be read reliably
        }
        i = j + used;
    };
    for (std::size_t i = 0; i < n;) {
        const unsigned p = params_[i];
        if (p == 38 || p == 48) {
            extended(i, p == 38);
            continue;
        }
        if (p == 0) {
            style_ = Style{};
        } else if (p == 1) {
            style_.bold = true;
        } else if (p == 22) {
            style_.bold = false;
        } else if (p >= 30 && p <= 37) {
            style_.fg = ansi_palette[p - 30];
            style_.has_fg = true;
        } else if (p >= 90 && p <= 97) {
            style_.fg = ansi_palette[p - 90 + 8];
            style_.has_fg = true;
        } else if (p == 39) {
            style_.has_fg = false;
            // The colour is cleared along with its flag because Style equality compares both; a
            // leftover value would make a default style look different and add a run.
            style_.fg = {};
        } else if (p >= 40 && p <= 47) {
            style_.bg = ansi_background(p - 40);
            style_.has_bg = true;
        } else if (p >= 100 && p <= 107) {
            style_.bg = ansi_background(p - 100 + 8);
            style_.has_bg = true;
        } else if (p == 49) {
            style_.has_bg = false;
            style_.bg = {};
        }
        // Values joined by colons belong to the attribute before them: in "4:1" the 1 must not
        // switch bold on.
        ++i;
        while (i < n && colon_[i]) ++i; // sub-parameters of an attribute not read here
    }
}

void AnsiParser::feed(std::string_view text, StyledText& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        if (state_ == State::Ground) {
            const std::size_t end = plain_run_end(p, i, n);
            put(out, text.data() + i, end - i, style_);
            i = end;
            if (i >= n) break;
            const unsigned char c = p[i++];
            // This is the only way out of the ground state, so in Show mode the code below is
            // never reached.
            if (c == esc && mode_ == EscapeMode::Interpret) {
                state_ = State::Escape;
            } else {
                put_mark(out, c);
            }
            continue;
        }
        const unsigned char c = p[i++];
        // What ends any unfinished sequence.
        if (is_line_end(c)) {
            // Checked before the state is looked at, so a line end closes even an unfinished
            // string, whose content would otherwise go on being dropped.
            state_ = State::Ground;
            put(out, reinterpret_cast<const char*>(&c), 1, style_);
            continue;
        }
        if (c == can || c == sub) {
            state_ = State::Ground;
            continue;
        }
        switch (state_) {
        case State::Ground:
            break;
        case State::Escape:
        case State::EscapeIntermediate:
            if (c == esc) {
                // A repeated ESC starts over, also after an intermediate byte.
                state_ = State::Escape; // the lone ESC before is dropped
            } else if (state_ == State::Escape && c == '[') {
                // "[" and the string openers count only directly after ESC; after an intermediate
                // byte they are ordinary final bytes.
                begin_csi();
            } else if (state_ == State::Escape &&
                       (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_')) {
                state_ = State::String;
            } else if (c >= 0x20 && c <= 0x2F) {
                state_ = State::EscapeIntermediate;
            } else if (c >= 0x30 && c <= 0x7E) {
                state_ = State::Ground; // a complete ESC sequence, left out
            } else if (c >= 0x80) {
                // No sequence after all: the character is text.
                state_ = State::Ground;
                // Steps back so that the ground state reads this byte again and the UTF-8
                // character keeps its first byte.
                --i;
            } else if (c != del) {
                put_mark(out, c); // a control inside a sequence acts, as on a terminal
            }
            break;
        case State::Csi:
            if (c == esc) {
                state_ = State::Escape;
            } else if (c >= 0x80) {
                state_ = State::Ground;
                --i;
            } else if (c < 0x20) {
                // The sequence goes on after the mark: ESC [ 3 BEL 1 m shows \x07 and still
                // applies 31.
                put_mark(out, c);
            } else if (c != del) {
                csi_byte(c);
            }
            break;
        case State::String:
            if (c == bel) {
                state_ = State::Ground;
            } else if (c == esc) {
                state_ = State::StringEscape;
            }
            break; // the string's content is left out
        case State::StringEscape:
            if (c == '\\') {
                state_ = State::Ground; // ST
            } else {
                // ESC began a new sequence, which ends the string.
                state_ = State::Escape;
                // The byte is read again as the one after ESC, so a "[" here opens a CSI sequence.
                --i;
            }
            break;
        }
    }
}

} // namespace velmora::text
