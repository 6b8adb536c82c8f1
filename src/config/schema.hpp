// The persisted form of the program's state: the document kept in config.json.
//
// [SECTION] Enumerations and their stored spellings
// [SECTION] The stored objects
// [SECTION] Key tables
//
// These types are plain data, and each object's keys are declared once, in its key table
// below: the JSON writer, the reader's checks and the session's stored form all come from it.
// Reading and writing are in config/json_io.hpp, locating, loading and saving the file in
// config/store.hpp. The enumerations here are shared by the run-time session as well, so the
// stored and the live spellings can never drift apart.
//
// Adding a saved setting of a session: a member of SessionConfig, initialised with the value
// for a new session, and its row in Schema<SessionConfig>::fields at the place where it is
// written. Settings beyond the first 28 are Lenient (see KeyRule), so files of earlier
// versions, without them, still load.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "term/keys.hpp"
#include "text/encoding.hpp"

namespace velmora::config {

//-----------------------------------------------------------------------------
// [SECTION] Enumerations and their stored spellings
//-----------------------------------------------------------------------------

// Which layout the window uses while a session is active.
enum class SessionMode {
    Debug,   // "调试助手": line-oriented terminal
    Monitor, // "串口监控": every received chunk, plot and Modbus views
};

// Suffix appended to every send.
enum class Newline {
    None, // nothing
    LF,   // 0A
    CRLF, // 0D 0A
    CR,   // 0D
};

// The view shown in the central area in Monitor mode (stored as `tab_str`).
enum class MonitorView {
    Log,      // "接收/日志", stored as "Monitor"
    Plot,     // "数据波形", stored as "Plot"
    Modbus,   // "Modbus 主站", stored as "Modbus"
    Terminal, // "终端", stored as "Terminal" (read as the log view by versions without it)
};

// The language of the interface ("界面语言"), stored as `language` after `active`.
enum class UiLanguage {
    Chinese, // "zh-CN", the default (also for a file without the key or with another text)
    English, // "en"
};

// One stored spelling of an enumeration value.
template <class E> struct Spelling {
    E value;
    std::string_view text;
};

// Every enumeration kept in the file as text specialises this with the list of its spellings,
// which the reader requires exactly (a text that is not in the list rejects the document, or
// takes the default for a Lenient key).
template <class E> struct StoredText;

template <> struct StoredText<SessionMode> {
    static constexpr std::array<Spelling<SessionMode>, 2> spellings{{
        {SessionMode::Debug, "Debug"},
        {SessionMode::Monitor, "Monitor"},
    }};
};

template <> struct StoredText<Newline> {
    static constexpr std::array<Spelling<Newline>, 4> spellings{{
        {Newline::None, "None"},
        {Newline::LF, "LF"},
        {Newline::CRLF, "CRLF"},
        {Newline::CR, "CR"},
    }};
};

template <> struct StoredText<UiLanguage> {
    static constexpr std::array<Spelling<UiLanguage>, 2> spellings{{
        {UiLanguage::Chinese, "zh-CN"},
        {UiLanguage::English, "en"},
    }};
};

// `encoding`: the stored names of text/encoding.hpp, in the order the encoding combo lists them.
template <> struct StoredText<text::Encoding> {
    static constexpr std::array<Spelling<text::Encoding>, 6> spellings{{
        {text::Encoding::Utf8, "UTF-8"},
        {text::Encoding::Gb18030, "GB18030"},
        {text::Encoding::Big5, "Big5"},
        {text::Encoding::Utf16Le, "UTF-16LE"},
        {text::Encoding::Utf16Be, "UTF-16BE"},
        {text::Encoding::Latin1, "ISO-8859-1"},
    }};
};

// What Enter sends in the terminal view (`term_enter`); the spellings are the terminal's own.
template <> struct StoredText<term::TermEnter> {
    static constexpr std::array<Spelling<term::TermEnter>, 3> spellings{{
        {term::TermEnter::CR, term::term_enter_name(term::TermEnter::CR)},
        {term::TermEnter::LF, term::term_enter_name(term::TermEnter::LF)},
        {term::TermEnter::CRLF, term::term_enter_name(term::TermEnter::CRLF)},
    }};
};

// The stored text of `value`; the first spelling for a value that has none.
template <class E> constexpr std::string_view stored_text(E value) {
    for (const auto& s : StoredText<E>::spellings)
        if (s.value == value) return s.text;
    return StoredText<E>::spellings[0].text;
}

// The value whose stored text is exactly `text`, if there is one.
template <class E> constexpr std::optional<E> from_stored_text(std::string_view text) {
    for (const auto& s : StoredText<E>::spellings)
        if (s.text == text) return s.value;
    return std::nullopt;
}

inline std::string_view to_string(SessionMode m) {
    return stored_text(m);
}
inline std::string_view to_string(Newline n) {
    return stored_text(n);
}

// `tab_str` is kept as the text that was read: any text is accepted, and it is the session
// that reads a view from it (exactly "Plot" and "Modbus" select those views, any other text the
// log) and writes back the view's own text.
inline std::string_view tab_str_for(MonitorView v) {
    switch (v) {
    case MonitorView::Plot:
        return "Plot";
    case MonitorView::Modbus:
        return "Modbus";
    case MonitorView::Terminal:
        return "Terminal";
    case MonitorView::Log:
        break;
    }
    return "Monitor";
}
inline MonitorView monitor_view_from(std::string_view tab_str) {
    if (tab_str == "Plot") return MonitorView::Plot;
    if (tab_str == "Modbus") return MonitorView::Modbus;
    if (tab_str == "Terminal") return MonitorView::Terminal;
    return MonitorView::Log;
}

//-----------------------------------------------------------------------------
// [SECTION] The stored objects
//-----------------------------------------------------------------------------

struct QuickCmd {
    std::string label;
    std::string data;
    bool hex = false;
    bool operator==(const QuickCmd&) const = default;
};

// One session's saved settings. Each member is initialised with its value for a new session;
// `port` is then chosen from the machine's ports when a session is created. The run-time
// session keeps its saved settings in one of these, so restoring and storing it copy nothing
// key by key.
struct SessionConfig {
    std::optional<std::string> port;
    uint32_t baud = 115200;
    uint64_t databits_idx = 3;
    uint64_t parity_idx = 0;
    uint64_t stopbits_idx = 0;
    uint64_t flow_idx = 0;
    SessionMode mode = SessionMode::Monitor;
    std::string tab_str = "Monitor";
    bool hex_mode = false;
    bool autoscroll = true;
    bool show_plot = true;
    bool send_hex = false;
    Newline newline = Newline::CRLF;
    bool auto_send = false;
    uint64_t auto_interval_ms = 1000;
    bool dbg_hex = false;
    bool dbg_show_ts = true;
    bool dbg_parse = false;
    std::vector<QuickCmd> quick;
    uint64_t batch_interval_ms = 500;
    bool auto_reply = false;
    std::string auto_reply_text;
    bool auto_reply_hex = false;
    uint8_t mb_slave = 1;
    uint64_t mb_func_idx = 2;
    uint16_t mb_addr = 0;
    uint16_t mb_qty = 2;
    uint64_t mb_interval_ms = 500;
    // Written after the 28 keys above and Lenient: files without them (or with a value this
    // version cannot read) load with these values.
    text::Encoding encoding = text::Encoding::Utf8; // the device's text, both ways
    bool ansi = true;                               // "ANSI颜色": escape sequences interpreted
    term::TermEnter term_enter = term::TermEnter::CR;
    bool operator==(const SessionConfig&) const = default;
};

struct AppConfig {
    std::vector<SessionConfig> sessions;
    uint64_t active = 0;
    UiLanguage language = UiLanguage::Chinese;
    bool operator==(const AppConfig&) const = default;
};

//-----------------------------------------------------------------------------
// [SECTION] Key tables
//-----------------------------------------------------------------------------

// How the reader treats one key of an object.
enum class KeyRule {
    Required, // must be there with a readable value, or the whole document is rejected
    Optional, // may be missing (the member keeps its initial value); a value that is there
              // must be readable
    Lenient,  // missing or unreadable (wrong type, out of range, unknown text): the member
              // keeps its initial value and is written back with it; never rejects, also not
              // when given twice (the last one counts, as in any JSON reader)
};

// One key of an object: its name in the file, the member that holds its value and how the
// reader treats it. The member's type decides the JSON form: an unsigned integer of that
// width, a boolean, a string, a string or null (std::optional), an enumeration's stored text
// (StoredText), or an array of objects that have a key table of their own.
template <class Object, class T> struct Field {
    std::string_view key;
    T Object::*member;
    KeyRule rule = KeyRule::Required;
};

template <class Object, class T>
constexpr Field<Object, T> field(std::string_view key, T Object::*member,
                                 KeyRule rule = KeyRule::Required) {
    return {key, member, rule};
}

// Every stored object specialises this: `name` names the object in the reader's reasons,
// `fields` lists its keys in the order they are written.
template <class Object> struct Schema;

template <> struct Schema<QuickCmd> {
    static constexpr std::string_view name = "a quick command";
    static constexpr auto fields =
        std::make_tuple(field("label", &QuickCmd::label), field("data", &QuickCmd::data),
                        field("hex", &QuickCmd::hex));
};

template <> struct Schema<SessionConfig> {
    static constexpr std::string_view name = "a session";
    using S = SessionConfig;
    static constexpr auto fields = std::make_tuple(
        field("port", &S::port, KeyRule::Optional), // missing or null: no port
        field("baud", &S::baud), field("databits_idx", &S::databits_idx),
        field("parity_idx", &S::parity_idx), field("stopbits_idx", &S::stopbits_idx),
        field("flow_idx", &S::flow_idx), field("mode", &S::mode), field("tab_str", &S::tab_str),
        field("hex_mode", &S::hex_mode), field("autoscroll", &S::autoscroll),
        field("show_plot", &S::show_plot), field("send_hex", &S::send_hex),
        field("newline", &S::newline), field("auto_send", &S::auto_send),
        field("auto_interval_ms", &S::auto_interval_ms), field("dbg_hex", &S::dbg_hex),
        field("dbg_show_ts", &S::dbg_show_ts), field("dbg_parse", &S::dbg_parse),
        field("quick", &S::quick), field("batch_interval_ms", &S::batch_interval_ms),
        field("auto_reply", &S::auto_reply), field("auto_reply_text", &S::auto_reply_text),
        field("auto_reply_hex", &S::auto_reply_hex), field("mb_slave", &S::mb_slave),
        field("mb_func_idx", &S::mb_func_idx), field("mb_addr", &S::mb_addr),
        field("mb_qty", &S::mb_qty), field("mb_interval_ms", &S::mb_interval_ms),
        field("encoding", &S::encoding, KeyRule::Lenient),
        field("ansi", &S::ansi, KeyRule::Lenient),
        field("term_enter", &S::term_enter, KeyRule::Lenient)); // the last of the new keys
};

template <> struct Schema<AppConfig> {
    static constexpr std::string_view name = "the document";
    // `language` came later: files of earlier versions, without it, still load (Lenient).
    static constexpr auto fields = std::make_tuple(
        field("sessions", &AppConfig::sessions), field("active", &AppConfig::active),
        field("language", &AppConfig::language, KeyRule::Lenient));
};

namespace detail {

// Stands for any member in a trial aggregate initialisation (never called).
struct AnyMember {
    template <class T> operator T() const;
};

// The number of members of the aggregate T: the most initialisers T{...} takes.
template <class T, class... Taken> constexpr std::size_t member_count() {
    if constexpr (requires { T{Taken{}..., AnyMember{}}; })
        return member_count<T, Taken..., AnyMember>();
    else
        return sizeof...(Taken);
}

} // namespace detail

// A member without its row in the table would silently never be saved.
template <class Object> constexpr bool every_member_has_a_key() {
    return detail::member_count<Object>() == std::tuple_size_v<decltype(Schema<Object>::fields)>;
}
static_assert(every_member_has_a_key<QuickCmd>(), "a QuickCmd member has no row in its table");
static_assert(every_member_has_a_key<SessionConfig>(),
              "a SessionConfig member has no row in its table");
static_assert(every_member_has_a_key<AppConfig>(), "an AppConfig member has no row in its table");

} // namespace velmora::config
