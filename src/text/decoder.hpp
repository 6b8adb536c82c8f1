// Decoding of received bytes into UTF-8 text, one read at a time.
//
// A Decoder keeps the bytes of a character that a read cut short, so the character comes out
// whole with the next read: feeding a text in pieces gives exactly what feeding it in one piece
// gives. Nothing received is rejected: a byte that cannot start or continue a character becomes
// one U+FFFD and decoding goes on at the next byte, so no character after it is lost:
//
// - UTF-8: one U+FFFD per maximal subpart (Unicode, WHATWG), as session/utf8.hpp does.
// - GB18030: a byte 81..FE that does not begin a character with the bytes after it gives one
//   U+FFFD, and decoding goes on at the byte after it (so "81 30 81 3A" gives U+FFFD, "0",
//   U+FFFD, ":"). FF is always bad; 80 is the euro sign, as GBK writes it.
// - Big5: a byte 81..FE whose next byte makes no assigned code gives one U+FFFD, decoding goes
//   on at that next byte; 80 and FF are always bad.
// - UTF-16: the bad unit is two bytes: a surrogate without its partner gives one U+FFFD.
// - ISO-8859-1: no byte is bad.
//
// flush() ends the input: an unfinished character gives one U+FFFD. The output is always valid
// UTF-8. Not thread-safe; one decoder per stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "text/encoding.hpp"

namespace velmora::text {

class Decoder {
  public:
    explicit Decoder(Encoding encoding = Encoding::Utf8) : encoding_(encoding) {}

    Encoding encoding() const { return encoding_; }

    // Appends to `out` the text of every character that `bytes` completes. The bytes of an
    // unfinished character at the end stay in the decoder (at most 3).
    void decode(std::span<const uint8_t> bytes, std::string& out);
    void decode(std::string_view bytes, std::string& out) {
        decode(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
            out);
    }

    // End of input: appends one U+FFFD when an unfinished character is held, and forgets it.
    void flush(std::string& out);

    // Forgets an unfinished character; with an encoding, switches to it.
    void reset() { pending_size_ = 0; }
    void reset(Encoding encoding) {
        encoding_ = encoding;
        pending_size_ = 0;
    }

    // The bytes of the unfinished character held.
    std::span<const uint8_t> pending() const { return {pending_, pending_size_}; }

  private:
    Encoding encoding_;
    uint8_t pending_[3] = {};
    uint8_t pending_size_ = 0;
};

// `bytes` decoded as one whole input (decode, then flush).
std::string decode(Encoding encoding, std::span<const uint8_t> bytes);
std::string decode(Encoding encoding, std::string_view bytes);

// Decodes complete characters of p[0, n) appended to `out`; returns the bytes used. Without
// `final` it stops before an unfinished character at the end (never more than 3 bytes left,
// and at most 3 unused when 4 or more are given); with `final` it uses every byte. The step
// under Decoder; a caller with a whole input may use it directly.
std::size_t decode_some(Encoding encoding, const uint8_t* p, std::size_t n, std::string& out,
                        bool final);

} // namespace velmora::text
