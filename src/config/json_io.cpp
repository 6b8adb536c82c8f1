// Index
// [SECTION] Duplicate-key watch (runs while the text is parsed)
// [SECTION] Parsing: one pass of the parser's SAX events builds the tree
// [SECTION] The configuration document

#include "config/json_io.hpp"

#include "config/json_fields.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::config {

namespace json_form {

namespace {

//-------------------------------------------------------------------------------------------
// [SECTION] Duplicate-key watch (runs while the text is parsed)
//-------------------------------------------------------------------------------------------

// The parsed tree keeps only one value per key, so a repeated key has to be caught while the
// text is parsed. The watch follows the nesting to know which object belongs to which key
// table (the document, its sessions, their quick commands); repeats of keys outside those
// tables (and in objects the document does not know) are left alone, like the keys themselves,
// and so is everything inside the value of a Lenient key, which never rejects the document.
class DuplicateWatch {
  public:
    explicit DuplicateWatch(const Shape& root) : root_(root) {}

    // The parser's structure events; rejection is decided after parsing.
    void start(bool object) { frames_.push_back(child(object)); }
    void end() {
        if (!frames_.empty()) frames_.pop_back();
    }
    void key(const std::string& key) {
        if (!frames_.empty()) on_key(key);
    }

    const std::string& reason() const { return reason_; }

  private:
    static constexpr size_t none = static_cast<size_t>(-1);
    struct Frame {
        const Shape* object = nullptr;   // an object of this table
        const Shape* elements = nullptr; // an array whose objects belong to this table
        bool lenient = false;            // inside the value of a Lenient key
        size_t last = none;              // the table's index of the last key met
        uint64_t seen = 0;               // bit i: key i of the table was met
    };

    Frame child(bool object) const {
        if (frames_.empty()) return object ? Frame{&root_} : Frame{};
        const Frame& parent = frames_.back();
        if (object) return Frame{parent.elements, nullptr, parent.lenient};
        if (parent.object && parent.last != none)
            return Frame{nullptr, parent.object->elements[parent.last],
                         parent.lenient || parent.object->rules[parent.last] == KeyRule::Lenient};
        return Frame{};
    }

    void on_key(const std::string& key) {
        Frame& f = frames_.back();
        f.last = none;
        if (!f.object) return;
        const Shape& shape = *f.object;
        for (size_t i = 0; i < shape.keys.size(); ++i) {
            if (shape.keys[i] != key) continue;
            const uint64_t bit = uint64_t{1} << i;
            if ((f.seen & bit) && shape.rules[i] != KeyRule::Lenient && !f.lenient &&
                reason_.empty())
                reason_ = "key \"" + key + "\" occurs twice in " + std::string(shape.name);
            f.seen |= bit;
            f.last = i;
            return;
        }
    }

    const Shape& root_;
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
        if (open_.size() >= max_nesting) {
            error_ =
                "arrays and objects nested deeper than " + std::to_string(max_nesting) + " levels";
            return false;
        }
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

} // namespace

namespace {

// The parser's messages quote the token it stopped at, which a hostile file makes as long as
// it likes (a number of a million digits): only the start of it is kept.
std::string cut_short(std::string message) {
    constexpr size_t shown = 160;
    if (message.size() <= shown) return message;
    size_t cut = shown;
    while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;
    message.resize(cut);
    return message + "...";
}

} // namespace

bool parse_document(std::string_view text, const Shape& root, json& out, std::string& reason) {
    // The parser would skip a leading byte-order mark; the document must be JSON alone.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        reason = "the text starts with a byte-order mark";
        return false;
    }
    // The parser takes a NUL byte for the end of the input and would accept whatever
    // follows it. Valid JSON has no raw NUL anywhere (inside strings it must be escaped).
    if (text.find('\0') != std::string_view::npos) {
        reason = "the text contains a NUL byte";
        return false;
    }
    DuplicateWatch watch(root);
    TreeBuilder builder(watch);
    try {
        // Strict parse: no comments, nothing but white space after the top-level value.
        if (!json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true,
                             false)) {
            reason = "not valid JSON: " + cut_short(builder.error());
            return false;
        }
    } catch (const json::exception& e) {
        reason = "not valid JSON: " + cut_short(e.what());
        return false;
    }
    if (!watch.reason().empty()) {
        reason = watch.reason();
        return false;
    }
    out = std::move(builder.root());
    return true;
}

} // namespace json_form

//-------------------------------------------------------------------------------------------
// [SECTION] The configuration document
//-------------------------------------------------------------------------------------------

std::string write_config(const AppConfig& config) {
    return json_form::write_document(config);
}

ReadResult read_config(std::string_view text) {
    return json_form::read_document<AppConfig>(text);
}

} // namespace velmora::config
