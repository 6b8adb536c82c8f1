/*
 * Builds outgoing Telnet byte sequences and splits an incoming stream into plain data and
 * commands. The builders keep no state, and parameter bytes go through append_escaped, so a 255
 * inside a value cannot be read as the start of IAC SE. Decoder remembers its place between feed
 * calls, so one connection needs one decoder, fed in order of arrival. It appends to the caller's
 * two vectors without clearing them, and the order of data relative to commands is not kept.
 */
#include "serial/telnet.hpp"

namespace velmora::serial::telnet {

void append_escaped(std::vector<uint8_t>& out, std::span<const uint8_t> data) {
    out.reserve(out.size() + data.size());
    for (uint8_t b : data) {
        out.push_back(b);
        if (b == IAC) out.push_back(IAC);
    }
}

// Turns a partial write back into a count of unescaped bytes. For 65 255 255 66, sent = 2 gives 1,
// because the pair is cut, and sent = 3 gives 2.
std::size_t data_bytes_in(std::span<const uint8_t> escaped, std::size_t sent) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < sent && i < escaped.size(); ++i) {
        if (escaped[i] == IAC) {
            if (i + 1 >= sent) break; // half of a doubled 255 is not the byte yet
            ++i;
        }
        ++count;
    }
    return count;
}

std::vector<uint8_t> negotiation(uint8_t verb, uint8_t option) {
    return {IAC, verb, option};
}

std::vector<uint8_t> subnegotiation(uint8_t option, std::span<const uint8_t> payload) {
    std::vector<uint8_t> out{IAC, SB, option};
    append_escaped(out, payload);
    out.push_back(IAC);
    out.push_back(SE);
    return out;
}

std::vector<uint8_t> com_port(uint8_t code, uint8_t value) {
    const uint8_t payload[] = {code, value};
    return subnegotiation(option_com_port, payload);
}

// The shifts put the highest byte first whatever the host's byte order: 115200 (0x0001C200)
// becomes 0, 1, 194, 0.
std::vector<uint8_t> com_port_u32(uint8_t code, uint32_t value) {
    const uint8_t payload[] = {code, static_cast<uint8_t>(value >> 24),
                               static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                               static_cast<uint8_t>(value)};
    return subnegotiation(option_com_port, payload);
}

void Decoder::command_byte(uint8_t b) {
    switch (b) {
    case IAC:
        break; // handled by the caller (a data byte 255)
    case WILL:
    case WONT:
    case DO:
    case DONT:
        verb_ = b;
        state_ = State::Option;
        return;
    case SB:
        state_ = State::SbOption;
        return;
    default:
        break; // NOP, GA, a stray SE...: nothing to do
    }
    // Reached by commands that are complete in one byte; the cases above return early because they
    // need an option byte next.
    state_ = State::Data;
}

void Decoder::feed(std::span<const uint8_t> in, std::vector<uint8_t>& data,
                   std::vector<Command>& commands) {
    for (uint8_t b : in) {
        switch (state_) {
        case State::Data:
            if (b == IAC)
                state_ = State::Iac;
            else
                data.push_back(b);
            break;
        case State::Iac:
            if (b == IAC) {
                data.push_back(IAC);
                state_ = State::Data;
            } else {
                command_byte(b);
            }
            break;
        case State::Option:
            commands.push_back(Negotiation{verb_, b});
            state_ = State::Data;
            break;
        case State::SbOption:
            sb_ = Subnegotiation{b, {}};
            sb_too_long_ = false;
            state_ = State::Sb;
            break;
        case State::Sb:
            if (b == IAC) {
                state_ = State::SbIac;
            } else if (sb_.payload.size() < max_subnegotiation) {
                sb_.payload.push_back(b);
            } else {
                // The 65th unescaped byte sets this flag. Parsing still runs on to IAC SE, so the
                // excess never spills into data.
                sb_too_long_ = true;
            }
            break;
        case State::SbIac:
            if (b == IAC) {
                if (sb_.payload.size() < max_subnegotiation)
                    sb_.payload.push_back(IAC);
                else
                    sb_too_long_ = true;
                state_ = State::Sb;
            } else if (b == SE) {
                if (!sb_too_long_) commands.push_back(std::move(sb_));
                sb_ = {};
                state_ = State::Data;
            } else {
                // IAC SB 44 1 IAC WILL 0 therefore yields only the negotiation WILL 0.
                sb_ = {}; // unfinished: dropped, and the byte starts a command of its own
                command_byte(b);
            }
            break;
        }
    }
}

} // namespace velmora::serial::telnet
