// Stands between the received bytes and libvterm 0.1.4's parser: keeps control sequences
// within what the parser can hold, and reports the one it ignores but a terminal must act on.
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
// DECCOLM (CSI ? 3 h, CSI ? 3 l) is not known to libvterm. On a VT100 selecting 80 or 132
// columns also erases the screen, homes the cursor and resets the scrolling region, and
// programs rely on that (vttest, the reset strings of xterm's terminfo entry). The number of
// columns is the view's to decide here (a serial line cannot tell the device the size), but
// the filter reports the sequence right after it, so the terminal can do the rest.
//
// Text outside sequences is scanned with memchr, so the filter costs little on plain output.
// Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velmora::term {

class SequenceFilter {
  public:
    // Parameters of one CSI sequence that reach the parser; the rest are left out.
    static constexpr int max_params = 16;
    // Largest value a parameter can take; a digit that would exceed it is left out.
    static constexpr uint32_t max_value = 65535;

    // Calls `pass(const char* run, std::size_t length)` for each run of `bytes` that may go
    // on to the parser, in order, and `column_mode()` right after a run that ended with a
    // DECCOLM sequence. A dropped byte ends a run. The runs point into `bytes`.
    template <class Pass, class ColumnMode>
    void filter(const char* bytes, std::size_t n, Pass&& pass, ColumnMode&& column_mode);

    // Back to the parser's ground state (a fresh parser, or one after CAN).
    void reset() { state_ = State::Normal; }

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

    enum class Step : uint8_t { Pass, Drop, ColumnMode };
    // What to do with byte `c`. Changes the state as the parser does.
    Step step(unsigned char c);
    void start_csi() {
        state_ = State::CsiLeader;
        separators_ = 0;
        value_ = 0;
        dropping_ = false;
        dec_private_ = false;
        has_3_ = false;
        intermediates_ = false;
    }
    void end_param() {
        if (value_ == 3 && !dropping_) has_3_ = true;
        value_ = 0;
    }

    State state_ = State::Normal;
    int separators_ = 0;
    uint32_t value_ = 0;
    bool dropping_ = false;      // past max_params: drop parameter bytes until the sequence ends
    bool dec_private_ = false;   // the CSI has the leader "?"
    bool has_3_ = false;         // one of its parameters is 3
    bool intermediates_ = false; // it has intermediate bytes
};

inline SequenceFilter::Step SequenceFilter::step(unsigned char c) {
    // The parser looks at these before its state.
    if (c == 0x00 || c == 0x7f) return Step::Pass;
    if (c == 0x18 || c == 0x1a) { // CAN, SUB abort any sequence
        state_ = State::Normal;
        return Step::Pass;
    }
    if (c == 0x1b) {
        state_ = state_ == State::String ? State::EscInString : State::Esc;
        return Step::Pass;
    }
    if (c == 0x07 && state_ == State::String) { // BEL ends an OSC or DCS
        state_ = State::Normal;
        return Step::Pass;
    }
    if (c < 0x20) return Step::Pass; // other C0 controls run without changing the state

    switch (state_) {
    case State::Normal:
    case State::String:
        return Step::Pass;
    case State::EscInString:
        if (c == 0x5c) { // ST
            state_ = State::Normal;
            return Step::Pass;
        }
        state_ = State::Esc;
        [[fallthrough]];
    case State::Esc:
        if (c == 0x5b) {
            start_csi();
        } else if (c == 0x50 || c == 0x5d) { // DCS, OSC
            state_ = State::String;
        } else if (c >= 0x30 && c <= 0x7e) {
            state_ = State::Normal;
        }
        // Intermediates 0x20-0x2F keep the escape open; so do bytes the parser ignores there.
        return Step::Pass;
    case State::CsiLeader:
        if (c >= 0x3c && c <= 0x3f) {
            if (c == '?') dec_private_ = true;
            return Step::Pass;
        }
        state_ = State::CsiParams;
        [[fallthrough]];
    case State::CsiParams:
        if (c >= '0' && c <= '9') {
            if (dropping_) return Step::Drop;
            const uint32_t next = value_ * 10 + (c - '0');
            if (next > max_value) return Step::Drop;
            value_ = next;
            return Step::Pass;
        }
        if (c == ';' || c == ':') {
            if (dropping_) return Step::Drop;
            end_param();
            if (separators_ == max_params - 1) {
                dropping_ = true;
                return Step::Drop;
            }
            ++separators_;
            return Step::Pass;
        }
        end_param();
        state_ = State::CsiIntermed;
        [[fallthrough]];
    case State::CsiIntermed:
        if (c >= 0x20 && c <= 0x2f) {
            intermediates_ = true;
            return Step::Pass;
        }
        state_ = State::Normal; // the final byte, or an invalid one
        if ((c == 'h' || c == 'l') && dec_private_ && has_3_ && !intermediates_)
            return Step::ColumnMode;
        return Step::Pass;
    }
    return Step::Pass;
}

template <class Pass, class ColumnMode>
void SequenceFilter::filter(const char* bytes, std::size_t n, Pass&& pass,
                            ColumnMode&& column_mode) {
    std::size_t run = 0; // start of the run not yet passed on
    std::size_t i = 0;
    while (i < n) {
        if (state_ == State::Normal) {
            // Only ESC leaves the ground state (the parser takes 8-bit C1 codes as text in
            // UTF-8 mode).
            const void* esc = std::memchr(bytes + i, 0x1b, n - i);
            if (!esc) break;
            i = static_cast<std::size_t>(static_cast<const char*>(esc) - bytes);
        }
        switch (step(static_cast<unsigned char>(bytes[i]))) {
        case Step::Pass:
            break;
        case Step::Drop:
            if (i > run) pass(bytes + run, i - run);
            run = i + 1;
            break;
        case Step::ColumnMode:
            pass(bytes + run, i + 1 - run);
            run = i + 1;
            column_mode();
            break;
        }
        ++i;
    }
    if (n > run) pass(bytes + run, n - run);
}

} // namespace velmora::term
