#include "text/decoder.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/utf8.hpp"
#include "text/code_tables.hpp"

namespace velmora::text {

namespace {

constexpr uint64_t high_bits = 0x8080808080808080ull;
constexpr char replacement[] = "\xEF\xBF\xBD";

inline char* put(char* w, char32_t cp) {
    if (cp < 0x80) {
        *w++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *w++ = static_cast<char>(0xC0 | cp >> 6);
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *w++ = static_cast<char>(0xE0 | cp >> 12);
        *w++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *w++ = static_cast<char>(0xF0 | cp >> 18);
        *w++ = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        *w++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return w;
}

// End of the ASCII run that starts at p[i]: 32 bytes at a time, then eight, then one.
inline std::size_t ascii_run_end(const uint8_t* p, std::size_t i, std::size_t n) {
    while (i + 32 <= n) {
        uint64_t w[4];
        std::memcpy(w, p + i, 32);
        if ((w[0] | w[1] | w[2] | w[3]) & high_bits) break;
        i += 32;
    }
    while (i + 8 <= n) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word & high_bits) break;
        i += 8;
    }
    while (i < n && p[i] < 0x80) ++i;
    return i;
}

// Collects decoded text in a small buffer and appends it to the output in blocks: no
// zero-filled room, and one append per block rather than per character. Long ASCII runs go
// to the output directly.
class Sink {
  public:
    explicit Sink(std::string& out) : out_(out) {}
    ~Sink() { flush(); }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    // Room for at least 8 more bytes.
    char* room() { return room(8); }
    // Room for at least `k` more bytes (k <= capacity).
    char* room(std::size_t k) {
        if (n_ + k > sizeof buf_) flush();
        return buf_ + n_;
    }
    static constexpr std::size_t capacity = 1024;
    void advance(char* w) { n_ = static_cast<std::size_t>(w - buf_); }
    void put(char32_t cp) { advance(text::put(room(), cp)); }
    void put_replacement() {
        char* w = room();
        std::memcpy(w, replacement, 3);
        advance(w + 3);
    }
    // Four bytes of a precomputed character: its UTF-8 bytes, then its length.
    void put_packed(const std::array<char, 4>& c) {
        char* w = room();
        std::memcpy(w, c.data(), 4);
        advance(w + static_cast<unsigned char>(c[3]));
    }
    void put_ascii(const uint8_t* p, std::size_t len) {
        if (len <= 32) {
            if (n_ + len > sizeof buf_) flush();
            std::memcpy(buf_ + n_, p, len);
            n_ += len;
        } else {
            flush();
            out_.append(reinterpret_cast<const char*>(p), len);
        }
    }
    void flush() {
        out_.append(buf_, n_);
        n_ = 0;
    }

  private:
    std::string& out_;
    std::size_t n_ = 0;
    char buf_[capacity];
};

// [SECTION] UTF-8

// Decoded by the one UTF-8 decoder of base/utf8.hpp, so that the logs show what they always
// showed. A read may end inside a character: its beginning (a lead byte and the continuation
// bytes that fit it, at most 3) waits for the next read. A lead byte always begins a new
// maximal subpart, so decoding up to it and from it gives what decoding across it would.
std::size_t decode_utf8(const uint8_t* p, std::size_t n, std::string& out, bool final) {
    const std::string_view bytes(reinterpret_cast<const char*>(p), n);
    std::size_t end = n;
    if (!final) {
        for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
            const uint8_t b = p[n - back];
            if (b < 0x80) break;
            if (b < 0xC0) continue; // a continuation byte: look further back
            const base::Utf8Step step = base::utf8_step(bytes.substr(n - back));
            if (b >= 0xC2 && b <= 0xF4 && !step.valid && step.length == back) end = n - back;
            break;
        }
    }
    base::append_utf8_lossy(out, bytes.substr(0, end));
    return end;
}

// [SECTION] GB18030

inline bool is_digit(uint8_t b) {
    return b >= 0x30 && b <= 0x39;
}

inline bool is_lead(uint8_t b) {
    return b >= 0x81 && b <= 0xFE;
}

// Input bytes decoded between two checks for output room: each gives at most 3 bytes of text
// (0x80 gives the euro sign's 3), and the character begun last at most 4.
constexpr std::size_t batch = 300;
static_assert(3 * batch + 4 <= Sink::capacity);

// One GB18030 character that is not ASCII and not a plain two-byte code, at p[i]: writes its
// text at `w`; returns the bytes used, or 0 when it is unfinished at the end of the input and
// `final` is not set.
std::size_t gb18030_other(const uint8_t* p, std::size_t i, std::size_t n, bool final, char*& w) {
    const uint8_t b = p[i];
    auto bad = [&](std::size_t used) {
        std::memcpy(w, replacement, 3);
        w += 3;
        return used;
    };
    if (b == 0x80) { // GBK's euro sign
        w = put(w, 0x20AC);
        return 1;
    }
    if (b == 0xFF) return bad(1);
    // A lead byte: what follows decides, and a byte that does not fit is read again.
    if (i + 1 >= n) return final ? bad(1) : 0;
    const uint8_t b2 = p[i + 1];
    if (!is_digit(b2)) return bad(1);
    // Four bytes: lead, digit, lead, digit.
    if (i + 2 >= n) return final ? bad(n - i) : 0; // the unfinished character at the end
    const uint8_t b3 = p[i + 2];
    if (!is_lead(b3)) return bad(1);
    if (i + 3 >= n) return final ? bad(n - i) : 0;
    const uint8_t b4 = p[i + 3];
    if (!is_digit(b4)) return bad(1);
    const char32_t cp = detail::gb18030_four_byte_code_point(
        ((b - 0x81) * 10 + (b2 - 0x30)) * 1260 + (b3 - 0x81) * 10 + (b4 - 0x30));
    if (cp == 0) return bad(1); // not a character: the digit after the lead is read again
    w = put(w, cp);
    return 4;
}

// The loop the multi-byte encodings share: a long ASCII run goes out in one piece, the rest
// in batches, ASCII bytes as they are and each other character by `other(i, w)`, which writes
// it at `w` (at most 4 bytes, moving `w` past them) and returns how many bytes it used, or 0
// for an unfinished character at the end, where decoding stops. Returns the bytes used.
template <class Other>
std::size_t decode_multi_byte(const uint8_t* p, std::size_t n, std::string& out, Other&& other) {
    Sink sink(out);
    std::size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            const std::size_t end = ascii_run_end(p, i, n);
            if (end - i >= 64 || end == n) {
                sink.put_ascii(p + i, end - i);
                i = end;
                continue;
            }
        }
        char* w = sink.room(3 * batch + 4);
        const std::size_t stop = std::min(n, i + batch);
        while (i < stop) {
            const uint8_t b = p[i];
            if (b < 0x80) {
                *w++ = static_cast<char>(b);
                ++i;
                continue;
            }
            const std::size_t used = other(i, w);
            if (used == 0) {
                sink.advance(w);
                return i;
            }
            i += used;
        }
        sink.advance(w);
    }
    return i;
}

std::size_t decode_gb18030(const uint8_t* p, std::size_t n, std::string& out, bool final) {
    const auto& two_byte = detail::code_tables().gb18030_two_byte_utf8;
    return decode_multi_byte(p, n, out, [&](std::size_t i, char*& w) -> std::size_t {
        const uint8_t b = p[i];
        if (b != 0x80 && b != 0xFF && i + 1 < n) {
            const uint8_t b2 = p[i + 1];
            if (b2 >= 0x40 && b2 <= 0xFE && b2 != 0x7F) { // two bytes, the common case
                const auto& c = two_byte[detail::gb18030_index(b, b2)];
                std::memcpy(w, c.data(), 4);
                w += static_cast<unsigned char>(c[3]);
                return 2;
            }
        }
        return gb18030_other(p, i, n, final, w);
    });
}

// [SECTION] Big5

std::size_t decode_big5(const uint8_t* p, std::size_t n, std::string& out, bool final) {
    const auto& table = detail::code_tables().big5_decode_utf8;
    return decode_multi_byte(p, n, out, [&](std::size_t i, char*& w) -> std::size_t {
        const uint8_t b = p[i];
        if (is_lead(b) && i + 1 < n) {
            const uint8_t b2 = p[i + 1];
            if ((b2 >= 0x40 && b2 <= 0x7E) || (b2 >= 0xA1 && b2 <= 0xFE)) {
                const auto& c = table[detail::big5_index(b, b2)];
                if (c[3] != 0) {
                    std::memcpy(w, c.data(), 4);
                    w += static_cast<unsigned char>(c[3]);
                    return 2;
                }
            }
        } else if (is_lead(b) && !final) { // a lead at the end waits for its partner
            return 0;
        }
        std::memcpy(w, replacement, 3); // the next byte is read again
        w += 3;
        return 1;
    });
}

// [SECTION] UTF-16

template <bool big_endian> inline unsigned unit_at(const uint8_t* p) {
    return big_endian ? unsigned(p[0]) << 8 | p[1] : unsigned(p[1]) << 8 | p[0];
}

template <bool big_endian>
std::size_t decode_utf16(const uint8_t* p, std::size_t n, std::string& out, bool final) {
    Sink sink(out);
    std::size_t i = 0;
    while (i + 1 < n) {
        const unsigned u = unit_at<big_endian>(p + i);
        if (u < 0xD800 || u > 0xDFFF) {
            sink.put(u);
            i += 2;
        } else if (u >= 0xDC00) { // a low surrogate without its high one
            sink.put_replacement();
            i += 2;
        } else if (i + 3 < n) {
            const unsigned u2 = unit_at<big_endian>(p + i + 2);
            if (u2 >= 0xDC00 && u2 <= 0xDFFF) {
                sink.put(0x10000 + ((u - 0xD800) << 10) + (u2 - 0xDC00));
                i += 4;
            } else {
                sink.put_replacement(); // the next unit is read again
                i += 2;
            }
        } else {
            break; // a high surrogate at the end, perhaps with one byte of its partner
        }
    }
    if (i < n && final) {
        sink.put_replacement(); // one U+FFFD for what is left, as for any unfinished character
        i = n;
    }
    return i;
}

// [SECTION] ISO-8859-1

std::size_t decode_latin1(const uint8_t* p, std::size_t n, std::string& out) {
    Sink sink(out);
    std::size_t i = 0;
    while (i < n) {
        const std::size_t end = ascii_run_end(p, i, n);
        sink.put_ascii(p + i, end - i);
        for (i = end; i < n && p[i] >= 0x80; ++i) sink.put(p[i]);
    }
    return n;
}

} // namespace

std::size_t decode_some(Encoding encoding, const uint8_t* p, std::size_t n, std::string& out,
                        bool final) {
    switch (encoding) {
    case Encoding::Utf8:
        return decode_utf8(p, n, out, final);
    case Encoding::Gb18030:
        return decode_gb18030(p, n, out, final);
    case Encoding::Big5:
        return decode_big5(p, n, out, final);
    case Encoding::Utf16Le:
        return decode_utf16<false>(p, n, out, final);
    case Encoding::Utf16Be:
        return decode_utf16<true>(p, n, out, final);
    case Encoding::Latin1:
        return decode_latin1(p, n, out);
    }
    return n;
}

void Decoder::decode(std::span<const uint8_t> bytes, std::string& out) {
    const uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    // Finish the held character first, from the held bytes and the first new ones. Four bytes
    // after the start of a character always decide it, so each round uses at least one byte.
    while (pending_size_ > 0 && n > 0) {
        uint8_t joined[7];
        const std::size_t held = pending_size_;
        const std::size_t take = std::min<std::size_t>(n, 4);
        std::memcpy(joined, pending_, held);
        std::memcpy(joined + held, p, take);
        const std::size_t used = decode_some(encoding_, joined, held + take, out, false);
        if (used >= held) {
            p += used - held;
            n -= used - held;
            pending_size_ = 0;
            break;
        }
        if (used == 0 && take == n) { // still unfinished, with every new byte
            std::memcpy(pending_, joined, held + take);
            pending_size_ = static_cast<uint8_t>(held + take);
            return;
        }
        std::memmove(pending_, pending_ + used, held - used);
        pending_size_ = static_cast<uint8_t>(held - used);
    }
    if (n == 0) return;
    const std::size_t used = decode_some(encoding_, p, n, out, false);
    std::memcpy(pending_, p + used, n - used);
    pending_size_ = static_cast<uint8_t>(n - used);
}

void Decoder::flush(std::string& out) {
    if (pending_size_ > 0) decode_some(encoding_, pending_, pending_size_, out, true);
    pending_size_ = 0;
}

std::string decode(Encoding encoding, std::span<const uint8_t> bytes) {
    std::string out;
    decode_some(encoding, bytes.data(), bytes.size(), out, true);
    return out;
}

std::string decode(Encoding encoding, std::string_view bytes) {
    return decode(encoding, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                     bytes.size()));
}

} // namespace velmora::text
