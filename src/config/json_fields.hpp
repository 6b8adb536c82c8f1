// The JSON form of any object that has a key table (config/schema.hpp): the writer and the
// reader are made from the table, so an object's keys, their order, types, widths and rules
// are declared once. json_io.cpp applies this to AppConfig; tests apply it to tables of their
// own to check the rules themselves.
//
// [SECTION] Shapes (what the duplicate-key watch knows of each table)
// [SECTION] Writing
// [SECTION] Reading
// [SECTION] Whole documents
//
// Pure code: text in, text or values out.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "config/json_io.hpp"
#include "config/schema.hpp"

namespace velmora::config::json_form {

using nlohmann::json;
using nlohmann::ordered_json;

template <class T>
concept HasSchema = requires {
    Schema<T>::fields;
};
template <class T>
concept HasStoredText = requires {
    StoredText<T>::spellings;
};

template <class T> struct ObjectList : std::false_type {};
template <HasSchema U> struct ObjectList<std::vector<U>> : std::true_type { using element = U; };

//-----------------------------------------------------------------------------
// [SECTION] Shapes (what the duplicate-key watch knows of each table)
//-----------------------------------------------------------------------------

// The keys of one table, as the parser meets them: a repeated key is caught while the text is
// parsed (the parsed tree keeps one value per key), before any value is read.
struct Shape {
    std::string_view name; // "a session", for the reader's reasons
    std::vector<std::string_view> keys;
    std::vector<KeyRule> rules;
    // Per key: the shape of the objects in its array, for keys holding a list of objects.
    std::vector<const Shape*> elements;
};

template <HasSchema Object> const Shape& shape_of();

template <class Object, class T> void add_key(Shape& shape, const Field<Object, T>& f) {
    shape.keys.push_back(f.key);
    shape.rules.push_back(f.rule);
    if constexpr (ObjectList<T>::value)
        shape.elements.push_back(&shape_of<typename ObjectList<T>::element>());
    else
        shape.elements.push_back(nullptr);
}

template <HasSchema Object> const Shape& shape_of() {
    static_assert(std::tuple_size_v<decltype(Schema<Object>::fields)> <= 64,
                  "the duplicate-key watch keeps one bit per key");
    static const Shape shape = [] {
        Shape s;
        s.name = Schema<Object>::name;
        std::apply([&](const auto&... f) { (add_key(s, f), ...); }, Schema<Object>::fields);
        return s;
    }();
    return shape;
}

//-----------------------------------------------------------------------------
// [SECTION] Writing
//-----------------------------------------------------------------------------

// ordered_json keeps members in insertion order, so the table's order is the file's order.
template <class T> ordered_json to_json(const T& value) {
    if constexpr (HasSchema<T>) {
        ordered_json o = ordered_json::object();
        std::apply(
            [&](const auto&... f) { ((o[std::string(f.key)] = to_json(value.*f.member)), ...); },
            Schema<T>::fields);
        return o;
    } else if constexpr (ObjectList<T>::value) {
        ordered_json a = ordered_json::array();
        for (const auto& element : value) a.push_back(to_json(element));
        return a;
    } else if constexpr (HasStoredText<T>) {
        return std::string(stored_text(value));
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
        return value ? ordered_json(*value) : ordered_json(nullptr);
    } else {
        static_assert(std::is_same_v<T, bool> || std::is_same_v<T, std::string> ||
                          std::is_unsigned_v<T>,
                      "no JSON form for this member type");
        return value;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Reading
//-----------------------------------------------------------------------------

// Where a value sits in the document: a member of an object or an element of an array below
// the top level. Rendered ("sessions[2].quick[0].hex") only for a reason, so reading a long
// document builds no text for the values that are fine.
struct Place {
    const Place* parent = nullptr; // none: the document itself
    std::string_view key = {};     // the member's key, or
    size_t index = 0;              // the element's position when `key` is empty

    Place member(std::string_view k) const { return {this, k, 0}; }
    Place element(size_t i) const { return {this, {}, i}; }

    std::string text() const {
        if (!parent) return {};
        std::string out = parent->text();
        if (key.empty()) return out + "[" + std::to_string(index) + "]";
        if (!out.empty()) out += '.';
        out += key;
        return out;
    }
};

// A value as a reason shows it: a number, a boolean or null as written, a string quoted and
// cut to a few dozen characters, an array or an object by its kind only. Never recurses into
// a value, so no document can make a reason cost more than its first characters.
inline std::string brief(const json& v) {
    if (v.is_array()) return "an array";
    if (v.is_object()) return "an object";
    if (v.is_string()) {
        constexpr size_t shown = 40;
        const auto& s = v.get_ref<const std::string&>();
        if (s.size() <= shown) return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
        size_t cut = shown;
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
        return json(s.substr(0, cut)).dump(-1, ' ', false, json::error_handler_t::replace) + "...";
    }
    return v.dump();
}

// Reads values out of a parsed document into objects, checking each against its key table.
// On the first failure it stops and keeps the reason, which names the value's place
// ("sessions[2].quick[0].hex: not a boolean: 0").
class Reader {
  public:
    const std::string& reason() const { return reason_; }

    template <class T> bool read(const json& v, T& out, const Place& at) {
        if constexpr (HasSchema<T>) {
            return read_object(v, out, at);
        } else if constexpr (ObjectList<T>::value) {
            if (!v.is_array()) return fail(at, "not an array");
            out.clear();
            out.reserve(v.size());
            for (size_t i = 0; i < v.size(); ++i) {
                typename T::value_type element{};
                if (!read(v[i], element, at.element(i))) return false;
                out.push_back(std::move(element));
            }
            return true;
        } else if constexpr (HasStoredText<T>) {
            if (!v.is_string()) return fail(at, "not a string: " + brief(v));
            const auto& text = v.get_ref<const std::string&>();
            if (auto value = from_stored_text<T>(text)) {
                out = *value;
                return true;
            }
            return fail(at, "unknown " + std::string(at.key) + " " + brief(v));
        } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
            if (v.is_null()) {
                out.reset();
                return true;
            }
            if (!v.is_string()) return fail(at, "not a string or null");
            out = v.get<std::string>();
            return true;
        } else if constexpr (std::is_same_v<T, std::string>) {
            if (!v.is_string()) return fail(at, "not a string: " + brief(v));
            out = v.get_ref<const std::string&>();
            return true;
        } else if constexpr (std::is_same_v<T, bool>) {
            if (!v.is_boolean()) return fail(at, "not a boolean: " + brief(v));
            out = v.get<bool>();
            return true;
        } else {
            static_assert(std::is_unsigned_v<T>, "no JSON form for this member type");
            // The parser gives "unsigned" only for digits without sign, fraction or exponent:
            // -1, -0, 9600.0 and 1e3 all arrive as other number kinds and are refused here.
            if (!v.is_number_unsigned()) return fail(at, "not an unsigned integer: " + brief(v));
            const auto n = v.get<uint64_t>();
            if (n > std::numeric_limits<T>::max())
                return fail(at, std::to_string(n) + " is above " +
                                    std::to_string(std::numeric_limits<T>::max()));
            out = static_cast<T>(n);
            return true;
        }
    }

  private:
    template <class Object> bool read_object(const json& v, Object& out, const Place& at) {
        if (!v.is_object()) {
            if (!at.parent) return fail(at, "the document is not an object");
            return fail(at, "not an object");
        }
        return std::apply([&](const auto&... f) { return (read_field(v, out, f, at) && ...); },
                          Schema<Object>::fields);
    }

    template <class Object, class T>
    bool read_field(const json& obj, Object& out, const Field<Object, T>& f, const Place& at) {
        auto it = obj.find(f.key);
        if (it == obj.end()) {
            if (f.rule != KeyRule::Required) return true; // the member keeps its initial value
            return fail(at, "missing key \"" + std::string(f.key) + "\"");
        }
        T value{};
        if (read(*it, value, at.member(f.key))) {
            out.*f.member = std::move(value);
            return true;
        }
        if (f.rule != KeyRule::Lenient) return false;
        reason_.clear(); // a value this version cannot read: the initial value stands
        return true;
    }

    // "<place>: <why>"; the document's own failures name no place.
    bool fail(const Place& at, std::string why) {
        std::string place = at.text();
        reason_ = place.empty() ? std::move(why) : place + ": " + why;
        return false;
    }

    std::string reason_;
};

//-----------------------------------------------------------------------------
// [SECTION] Whole documents
//-----------------------------------------------------------------------------

// Parses `text` as one strict JSON document (no byte-order mark, no NUL byte, no comments,
// nothing but white space after the top-level value) whose objects follow `root`: a key of a
// table given twice in one object rejects it, except a Lenient one. False with the reason
// when the text is rejected.
bool parse_document(std::string_view text, const Shape& root, json& out, std::string& reason);

// Writes `doc` as pretty-printed UTF-8 JSON: two blanks per level, keys in the order of the
// tables, `[]` for an empty list, control characters escaped (\u00xx in lower case), every
// other character as itself, and no newline after the closing brace. Text that is not valid
// UTF-8 is written with U+FFFD in place of each bad sequence, so writing never fails.
template <HasSchema Doc> std::string write_document(const Doc& doc) {
    return to_json(doc).dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

// Reads one document, accepted only as a whole: every rule of every table holds.
template <HasSchema Doc> ReadOutcome<Doc> read_document(std::string_view text) {
    ReadOutcome<Doc> result;
    json parsed;
    if (!parse_document(text, shape_of<Doc>(), parsed, result.reason)) return result;
    Reader reader;
    Doc doc{};
    if (!reader.read(parsed, doc, Place{})) {
        result.reason = reader.reason();
        return result;
    }
    result.config = std::move(doc);
    return result;
}

} // namespace velmora::config::json_form
