// Index
// [SECTION] Key tables
// [SECTION] Writing
// [SECTION] Duplicate-key watch (runs while the text is parsed)
// [SECTION] Parsing: one pass of the parser's SAX events builds the tree
// [SECTION] Reading values out of the parsed document

#include "config/json_io.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <limits>
#include <vector>

namespace velmora::config {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

//-------------------------------------------------------------------------------------------
// [SECTION] Key tables
//-------------------------------------------------------------------------------------------

// Written in this order; also the keys whose repetition makes a document invalid.
constexpr std::array<std::string_view, 2> app_keys = {"sessions", "active"};
constexpr std::array<std::string_view, 28> session_keys = {
    "port",
    "baud",
    "databits_idx",
    "parity_idx",
    "stopbits_idx",
    "flow_idx",
    "mode",
    "tab_str",
    "hex_mode",
    "autoscroll",
    "show_plot",
    "send_hex",
    "newline",
    "auto_send",
    "auto_interval_ms",
    "dbg_hex",
    "dbg_show_ts",
    "dbg_parse",
    "quick",
    "batch_interval_ms",
    "auto_reply",
    "auto_reply_text",
    "auto_reply_hex",
    "mb_slave",
    "mb_func_idx",
    "mb_addr",
    "mb_qty",
    "mb_interval_ms",
};
constexpr std::array<std::string_view, 3> quick_keys = {"label", "data", "hex"};

//-------------------------------------------------------------------------------------------
// [SECTION] Writing
//-------------------------------------------------------------------------------------------

// ordered_json keeps members in insertion order, so the order below is the file's order.
ordered_json to_json(const QuickCmd& q) {
    ordered_json o = ordered_json::object();
    o["label"] = q.label;
    o["data"] = q.data;
    o["hex"] = q.hex;
    return o;
}

ordered_json to_json(const SessionConfig& s) {
    ordered_json o = ordered_json::object();
    o["port"] = s.port ? ordered_json(*s.port) : ordered_json(nullptr);
    o["baud"] = s.baud;
    o["databits_idx"] = s.databits_idx;
    o["parity_idx"] = s.parity_idx;
    o["stopbits_idx"] = s.stopbits_idx;
    o["flow_idx"] = s.flow_idx;
    o["mode"] = std::string(to_string(s.mode));
    o["tab_str"] = s.tab_str;
    o["hex_mode"] = s.hex_mode;
    o["autoscroll"] = s.autoscroll;
    o["show_plot"] = s.show_plot;
    o["send_hex"] = s.send_hex;
    o["newline"] = std::string(to_string(s.newline));
    o["auto_send"] = s.auto_send;
    o["auto_interval_ms"] = s.auto_interval_ms;
    o["dbg_hex"] = s.dbg_hex;
    o["dbg_show_ts"] = s.dbg_show_ts;
    o["dbg_parse"] = s.dbg_parse;
    ordered_json quick = ordered_json::array();
    for (const auto& q : s.quick) quick.push_back(to_json(q));
    o["quick"] = std::move(quick);
    o["batch_interval_ms"] = s.batch_interval_ms;
    o["auto_reply"] = s.auto_reply;
    o["auto_reply_text"] = s.auto_reply_text;
    o["auto_reply_hex"] = s.auto_reply_hex;
    o["mb_slave"] = s.mb_slave;
    o["mb_func_idx"] = s.mb_func_idx;
    o["mb_addr"] = s.mb_addr;
    o["mb_qty"] = s.mb_qty;
    o["mb_interval_ms"] = s.mb_interval_ms;
    return o;
}

//-------------------------------------------------------------------------------------------
// [SECTION] Duplicate-key watch (runs while the text is parsed)
//-------------------------------------------------------------------------------------------

// The parsed tree keeps only one value per key, so a repeated key has to be caught while the
// text is parsed. The watch follows the nesting to know which object is the document, which
// are sessions and which are quick commands; repeats of keys outside those tables (and in
// objects the document does not know) are left alone, like the keys themselves.
class DuplicateWatch {
  public:
    // The parser's structure events; rejection is decided after parsing.
    void start(bool object) { frames_.push_back({child_kind(object)}); }
    void end() {
        if (!frames_.empty()) frames_.pop_back();
    }
    void key(const std::string& key) {
        if (!frames_.empty()) on_key(key);
    }

    const std::string& reason() const { return reason_; }

  private:
    enum class Kind { Document, Session, Quick, Sessions, QuickList, Other };
    struct Frame {
        Kind kind;
        std::string last_key = {};
        uint32_t seen = 0; // bit i: key i of the object's table was met
    };

    Kind child_kind(bool object) const {
        if (frames_.empty()) return object ? Kind::Document : Kind::Other;
        const Frame& parent = frames_.back();
        if (object) {
            if (parent.kind == Kind::Sessions) return Kind::Session;
            if (parent.kind == Kind::QuickList) return Kind::Quick;
            return Kind::Other;
        }
        if (parent.kind == Kind::Document && parent.last_key == "sessions") return Kind::Sessions;
        if (parent.kind == Kind::Session && parent.last_key == "quick") return Kind::QuickList;
        return Kind::Other;
    }

    template <size_t N>
    void check(Frame& f, const std::array<std::string_view, N>& keys, const std::string& key,
               const char* where) {
        for (size_t i = 0; i < N; ++i) {
            if (keys[i] != key) continue;
            if (f.seen & (1u << i)) {
                if (reason_.empty()) reason_ = "key \"" + key + "\" occurs twice in " + where;
            }
            f.seen |= 1u << i;
            return;
        }
    }

    void on_key(const std::string& key) {
        Frame& f = frames_.back();
        f.last_key = key;
        switch (f.kind) {
        case Kind::Document:
            check(f, app_keys, key, "the document");
            break;
        case Kind::Session:
            check(f, session_keys, key, "a session");
            break;
        case Kind::Quick:
            check(f, quick_keys, key, "a quick command");
            break;
        default:
            break;
        }
    }

    std::vector<Frame> frames_;
    std::string reason_;
};

//-------------------------------------------------------------------------------------------
// [SECTION] Parsing: one pass of the parser's SAX events builds the tree
//-------------------------------------------------------------------------------------------

// Places each value in its container as the parser reports it, and lets the duplicate watch
// see the structure on the way. (The parser's callback interface rescans the enclosing
// container after every value it hands over, which made a long list of objects cost the
// square of its length.) Like the parser's own tree, a repeated key keeps its last value.
class TreeBuilder {
  public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    explicit TreeBuilder(DuplicateWatch& watch) : watch_(watch) {}

    bool null() { return put(json(nullptr)); }
    bool boolean(bool v) { return put(json(v)); }
    bool number_integer(number_integer_t v) { return put(json(v)); }
    bool number_unsigned(number_unsigned_t v) { return put(json(v)); }
    bool number_float(number_float_t v, const string_t&) { return put(json(v)); }
    bool string(string_t& v) { return put(json(std::move(v))); }
    bool binary(binary_t& v) { return put(json::binary(std::move(v))); }

    bool start_object(std::size_t) { return open(json::object(), true); }
    bool start_array(std::size_t) { return open(json::array(), false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(string_t& k) {
        watch_.key(k);
        key_ = std::move(k);
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& e) {
        error_ = e.what();
        return false;
    }

    json& root() { return root_; }
    const std::string& error() const { return error_; }

  private:
    // Puts `value` where the parser is: the top level, the member named by the last key, or
    // the end of the open array. Containers that are still open never move: an object's
    // members stay where they are, and an array only grows while none of its elements is
    // open.
    json* place(json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json& parent = *open_.back();
        if (parent.is_object()) {
            json& slot = parent[key_];
            slot = std::move(value);
            return &slot;
        }
        parent.push_back(std::move(value));
        return &parent.back();
    }
    bool put(json value) {
        place(std::move(value));
        return true;
    }
    bool open(json container, bool object) {
        open_.push_back(place(std::move(container)));
        watch_.start(object);
        return true;
    }
    bool close() {
        open_.pop_back();
        watch_.end();
        return true;
    }

    DuplicateWatch& watch_;
    json root_;
    std::vector<json*> open_;
    std::string key_;
    std::string error_;
};

//-------------------------------------------------------------------------------------------
// [SECTION] Reading values out of the parsed document
//-------------------------------------------------------------------------------------------

class Extractor {
  public:
    const std::string& reason() const { return reason_; }

    bool document(const json& doc, AppConfig& out) {
        if (!doc.is_object()) return fail("the document is not an object");
        auto sessions = doc.find("sessions");
        if (sessions == doc.end()) return fail("missing key \"sessions\"");
        if (!sessions->is_array()) return fail("\"sessions\" is not an array");
        if (!get_uint(doc, "active", out.active, "document")) return false;
        out.sessions.reserve(sessions->size());
        for (size_t i = 0; i < sessions->size(); ++i) {
            SessionConfig s;
            if (!session((*sessions)[i], s, "sessions[" + std::to_string(i) + "]")) return false;
            out.sessions.push_back(std::move(s));
        }
        return true;
    }

  private:
    bool fail(std::string why) {
        reason_ = std::move(why);
        return false;
    }

    const json* find(const json& obj, const char* key, const std::string& where) {
        auto it = obj.find(key);
        if (it == obj.end()) {
            fail(where + ": missing key \"" + key + "\"");
            return nullptr;
        }
        return &*it;
    }

    template <class T>
    bool get_uint(const json& obj, const char* key, T& out, const std::string& where) {
        const json* v = find(obj, key, where);
        if (!v) return false;
        // The parser gives "unsigned" only for digits without sign, fraction or exponent:
        // -1, -0, 9600.0 and 1e3 all arrive as other number kinds and are refused here.
        if (!v->is_number_unsigned())
            return fail(where + "." + key + ": not an unsigned integer: " + v->dump());
        const auto n = v->get<uint64_t>();
        if (n > std::numeric_limits<T>::max())
            return fail(where + "." + key + ": " + std::to_string(n) + " is above " +
                        std::to_string(std::numeric_limits<T>::max()));
        out = static_cast<T>(n);
        return true;
    }

    bool get_bool(const json& obj, const char* key, bool& out, const std::string& where) {
        const json* v = find(obj, key, where);
        if (!v) return false;
        if (!v->is_boolean()) return fail(where + "." + key + ": not a boolean: " + v->dump());
        out = v->get<bool>();
        return true;
    }

    bool get_string(const json& obj, const char* key, std::string& out, const std::string& where) {
        const json* v = find(obj, key, where);
        if (!v) return false;
        if (!v->is_string()) return fail(where + "." + key + ": not a string: " + v->dump());
        out = v->get_ref<const std::string&>();
        return true;
    }

    bool get_mode(const json& obj, SessionMode& out, const std::string& where) {
        std::string text;
        if (!get_string(obj, "mode", text, where)) return false;
        for (auto m : {SessionMode::Debug, SessionMode::Monitor}) {
            if (text == to_string(m)) {
                out = m;
                return true;
            }
        }
        return fail(where + ".mode: unknown mode \"" + text + "\"");
    }

    bool get_newline(const json& obj, Newline& out, const std::string& where) {
        std::string text;
        if (!get_string(obj, "newline", text, where)) return false;
        for (auto n : {Newline::None, Newline::LF, Newline::CRLF, Newline::CR}) {
            if (text == to_string(n)) {
                out = n;
                return true;
            }
        }
        return fail(where + ".newline: unknown newline \"" + text + "\"");
    }

    bool quick(const json& q, QuickCmd& out, const std::string& where) {
        if (!q.is_object()) return fail(where + ": not an object");
        return get_string(q, "label", out.label, where) && get_string(q, "data", out.data, where) &&
               get_bool(q, "hex", out.hex, where);
    }

    bool session(const json& s, SessionConfig& out, const std::string& where) {
        if (!s.is_object()) return fail(where + ": not an object");
        // A missing port and a null port both mean "no port".
        if (auto port = s.find("port"); port != s.end() && !port->is_null()) {
            if (!port->is_string()) return fail(where + ".port: not a string or null");
            out.port = port->get<std::string>();
        }
        bool ok = get_uint(s, "baud", out.baud, where) &&
                  get_uint(s, "databits_idx", out.databits_idx, where) &&
                  get_uint(s, "parity_idx", out.parity_idx, where) &&
                  get_uint(s, "stopbits_idx", out.stopbits_idx, where) &&
                  get_uint(s, "flow_idx", out.flow_idx, where) && get_mode(s, out.mode, where) &&
                  get_string(s, "tab_str", out.tab_str, where) &&
                  get_bool(s, "hex_mode", out.hex_mode, where) &&
                  get_bool(s, "autoscroll", out.autoscroll, where) &&
                  get_bool(s, "show_plot", out.show_plot, where) &&
                  get_bool(s, "send_hex", out.send_hex, where) &&
                  get_newline(s, out.newline, where) &&
                  get_bool(s, "auto_send", out.auto_send, where) &&
                  get_uint(s, "auto_interval_ms", out.auto_interval_ms, where) &&
                  get_bool(s, "dbg_hex", out.dbg_hex, where) &&
                  get_bool(s, "dbg_show_ts", out.dbg_show_ts, where) &&
                  get_bool(s, "dbg_parse", out.dbg_parse, where);
        if (!ok) return false;

        const json* list = find(s, "quick", where);
        if (!list) return false;
        if (!list->is_array()) return fail(where + ".quick: not an array");
        out.quick.clear();
        out.quick.reserve(list->size());
        for (size_t i = 0; i < list->size(); ++i) {
            QuickCmd q;
            if (!quick((*list)[i], q, where + ".quick[" + std::to_string(i) + "]")) return false;
            out.quick.push_back(std::move(q));
        }

        return get_uint(s, "batch_interval_ms", out.batch_interval_ms, where) &&
               get_bool(s, "auto_reply", out.auto_reply, where) &&
               get_string(s, "auto_reply_text", out.auto_reply_text, where) &&
               get_bool(s, "auto_reply_hex", out.auto_reply_hex, where) &&
               get_uint(s, "mb_slave", out.mb_slave, where) &&
               get_uint(s, "mb_func_idx", out.mb_func_idx, where) &&
               get_uint(s, "mb_addr", out.mb_addr, where) &&
               get_uint(s, "mb_qty", out.mb_qty, where) &&
               get_uint(s, "mb_interval_ms", out.mb_interval_ms, where);
    }

    std::string reason_;
};

} // namespace

std::string write_config(const AppConfig& config) {
    ordered_json doc = ordered_json::object();
    ordered_json sessions = ordered_json::array();
    for (const auto& s : config.sessions) sessions.push_back(to_json(s));
    doc["sessions"] = std::move(sessions);
    doc["active"] = config.active;
    return doc.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

ReadResult read_config(std::string_view text) {
    ReadResult result;
    // The parser would skip a leading byte-order mark; the document must be JSON alone.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        result.reason = "the text starts with a byte-order mark";
        return result;
    }
    // The parser takes a NUL byte for the end of the input and would accept whatever
    // follows it. Valid JSON has no raw NUL anywhere (inside strings it must be escaped).
    if (text.find('\0') != std::string_view::npos) {
        result.reason = "the text contains a NUL byte";
        return result;
    }
    DuplicateWatch watch;
    TreeBuilder builder(watch);
    try {
        // Strict parse: no comments, nothing but white space after the top-level value.
        if (!json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true,
                             false)) {
            result.reason = "not valid JSON: " + builder.error();
            return result;
        }
    } catch (const json::exception& e) {
        result.reason = std::string("not valid JSON: ") + e.what();
        return result;
    }
    const json& doc = builder.root();
    if (!watch.reason().empty()) {
        result.reason = watch.reason();
        return result;
    }
    Extractor extractor;
    AppConfig config;
    if (!extractor.document(doc, config)) {
        result.reason = extractor.reason();
        return result;
    }
    result.config = std::move(config);
    return result;
}

} // namespace velmora::config
