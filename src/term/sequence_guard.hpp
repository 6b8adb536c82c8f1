// Keeps received control sequences within what libvterm 0.1.4's parser can hold.
//
// That parser stores the parameters of a CSI sequence in a fixed array of 16 and does not
// check the count: a 17th parameter (16 separators, ";" or ":") is written past the array
// over the parser's callback pointers, and the next sequence then calls through them. A
// device, or noise on the line, that sends "ESC [" and a run of semicolons would crash the
// program. Each parameter is also accumulated without a bound, so a long run of digits
// overflows a signed integer inside the library.
//
// The guard follows the parser's states byte by byte, the same way the parser changes them,
// and leaves out what the parser cannot take: the separators past the 15th together with the
// parameters they start, and any digit that would take a parameter past `max_value` (leading
// zeros are kept, "ESC [ 0000004 H" is a valid way to write 4). Everything else passes
// unchanged and in order, so a sequence within the limits reaches the parser as it was sent.
// Text outside sequences is scanned with memchr, so the guard costs little on plain output.
// Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velmora::term {

class SequenceGuard {
  public:
    // Parameters of one CSI sequence that reach the parser; the rest are left out.
    static constexpr int max_params = 16;
    // Largest value a parameter can take; a digit that would exceed it is left out.
    static constexpr uint32_t max_value = 65535;

    // Calls `pass(const char* run, std::size_t length)` for each run of `bytes` that may go
    // on to the parser, in order. A dropped byte ends a run. The runs point into `bytes`.
    template <class Pass> void filter(const char* bytes, std::size_t n, Pass&& pass);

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

    // True when byte `c` must be left out. Changes the state as the parser does.
    bool step(unsigned char c);
    void start_csi() {
        state_ = State::CsiLeader;
        separators_ = 0;
        value_ = 0;
        dropping_ = false;
    }

    State state_ = State::Normal;
    int separators_ = 0;
    uint32_t value_ = 0;
    bool dropping_ = false; // past max_params: drop parameter bytes until the sequence ends
};

inline bool SequenceGuard::step(unsigned char c) {
    // The parser looks at these before its state.
    if (c == 0x00 || c == 0x7f) return false;
    if (c == 0x18 || c == 0x1a) { // CAN, SUB abort any sequence
        state_ = State::Normal;
        return false;
    }
    if (c == 0x1b) {
        state_ = state_ == State::String ? State::EscInString : State::Esc;
        return false;
    }
    if (c == 0x07 && state_ == State::String) { // BEL ends an OSC or DCS
        state_ = State::Normal;
        return false;
    }
    if (c < 0x20) return false; // other C0 controls run without changing the state

    switch (state_) {
    case State::Normal:
    case State::String:
        return false;
    case State::EscInString:
        if (c == 0x5c) { // ST
            state_ = State::Normal;
            return false;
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
        return false;
    case State::CsiLeader:
        if (c >= 0x3c && c <= 0x3f) return false;
        state_ = State::CsiParams;
        [[fallthrough]];
    case State::CsiParams:
        if (c >= '0' && c <= '9') {
            if (dropping_) return true;
            const uint32_t next = value_ * 10 + (c - '0');
            if (next > max_value) return true;
            value_ = next;
            return false;
        }
        if (c == ';' || c == ':') {
            if (dropping_) return true;
            if (separators_ == max_params - 1) {
                dropping_ = true;
                return true;
            }
            ++separators_;
            value_ = 0;
            return false;
        }
        state_ = State::CsiIntermed;
        [[fallthrough]];
    case State::CsiIntermed:
        if (c < 0x20 || c > 0x2f) state_ = State::Normal; // the final byte, or an invalid one
        return false;
    }
    return false;
}

template <class Pass> void SequenceGuard::filter(const char* bytes, std::size_t n, Pass&& pass) {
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
        if (step(static_cast<unsigned char>(bytes[i]))) {
            if (i > run) pass(bytes + run, i - run);
            run = i + 1;
        }
        ++i;
    }
    if (n > run) pass(bytes + run, n - run);
}

} // namespace velmora::term
