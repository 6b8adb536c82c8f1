// The key-table mechanism itself, on tables made for the test: the rules of each key
// (Required, Optional, Lenient) as a later version's keys will use them, without adding any
// real key to the configuration. A document of "this version" is Probes; a file of an earlier
// version lacks its Lenient keys.
#include "config/json_fields.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace velmora::config {

namespace {

struct Item {
    std::string name;
    bool on = false;
    bool operator==(const Item&) const = default;
};

// Shaped like a session: Required keys first, then keys a later version added.
struct Probe {
    std::optional<std::string> port;
    uint32_t baud = 115200;
    std::vector<Item> items;
    Newline ending = Newline::CRLF; // Lenient from here on
    bool ansi = true;
    uint8_t level = 3;
    std::string term = "CR";
    std::vector<Item> extras = {{"keep", true}};
    bool operator==(const Probe&) const = default;
};

// Shaped like the document, with a Lenient key after the Required ones.
struct Probes {
    std::vector<Probe> sessions;
    uint64_t active = 0;
    std::string language = "zh";
    bool operator==(const Probes&) const = default;
};

// A table that lacks the row of one member.
struct Forgotten {
    bool a = false;
    bool b = false;
};

} // namespace

template <> struct Schema<Item> {
    static constexpr std::string_view name = "an item";
    static constexpr auto fields =
        std::make_tuple(field("name", &Item::name), field("on", &Item::on));
};

template <> struct Schema<Probe> {
    static constexpr std::string_view name = "a probe";
    static constexpr auto fields = std::make_tuple(
        field("port", &Probe::port, KeyRule::Optional), field("baud", &Probe::baud),
        field("items", &Probe::items), field("ending", &Probe::ending, KeyRule::Lenient),
        field("ansi", &Probe::ansi, KeyRule::Lenient),
        field("level", &Probe::level, KeyRule::Lenient),
        field("term", &Probe::term, KeyRule::Lenient),
        field("extras", &Probe::extras, KeyRule::Lenient));
};

template <> struct Schema<Probes> {
    static constexpr std::string_view name = "the document";
    static constexpr auto fields =
        std::make_tuple(field("sessions", &Probes::sessions), field("active", &Probes::active),
                        field("language", &Probes::language, KeyRule::Lenient));
};

template <> struct Schema<Forgotten> {
    static constexpr std::string_view name = "a forgotten";
    static constexpr auto fields = std::make_tuple(field("a", &Forgotten::a));
};

static_assert(every_member_has_a_key<Probe>() && every_member_has_a_key<Probes>());
static_assert(!every_member_has_a_key<Forgotten>(), "the guard must see a missing row");

namespace {

using json_form::read_document;
using json_form::write_document;

// What an earlier version wrote: only the Required and Optional keys.
const std::string earlier = R"({
  "sessions": [
    {
      "port": "COM4",
      "baud": 9600,
      "items": [
        {
          "name": "a",
          "on": true
        }
      ]
    }
  ],
  "active": 0
})";

// The same file written by this version: every key, the new ones at their initial values.
const std::string current = R"({
  "sessions": [
    {
      "port": "COM4",
      "baud": 9600,
      "items": [
        {
          "name": "a",
          "on": true
        }
      ],
      "ending": "CRLF",
      "ansi": true,
      "level": 3,
      "term": "CR",
      "extras": [
        {
          "name": "keep",
          "on": true
        }
      ]
    }
  ],
  "active": 0,
  "language": "zh"
})";

std::string edit(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "not in the document: " << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(KeyTable, AnEarlierFileLoadsAndIsWrittenBackWithTheNewKeysAtTheirInitialValues) {
    const auto r = read_document<Probes>(earlier);
    ASSERT_TRUE(r.ok()) << r.reason;
    const Probe& p = r.config->sessions.at(0);
    EXPECT_EQ(p.port, "COM4");
    EXPECT_EQ(p.baud, 9600u);
    EXPECT_EQ(p.items, (std::vector<Item>{{"a", true}}));
    EXPECT_EQ(p.ending, Newline::CRLF);
    EXPECT_EQ(p.extras, Probe{}.extras);
    EXPECT_EQ(r.config->language, "zh");
    EXPECT_EQ(write_document(*r.config), current);

    const auto again = read_document<Probes>(current);
    ASSERT_TRUE(again.ok()) << again.reason;
    EXPECT_EQ(*again.config, *r.config);
}

// A value of a Lenient key that this version cannot read never rejects the file: the key
// takes its initial value (and is written back with it); everything else is read as usual.
TEST(KeyTable, UnreadableLenientValuesTakeTheirInitialValues) {
    struct Case {
        const char* name;
        std::string from, to;
        std::function<void(const Probes&)> check;
    };
    const Case cases[] = {
        {"unknown text", "\"ending\": \"CRLF\"", "\"ending\": \"EBCDIC\"",
         [](const Probes& d) { EXPECT_EQ(d.sessions[0].ending, Newline::CRLF); }},
        {"text in another case", "\"ending\": \"CRLF\"", "\"ending\": \"lf\"",
         [](const Probes& d) { EXPECT_EQ(d.sessions[0].ending, Newline::CRLF); }},
        {"a number for a text", "\"term\": \"CR\"", "\"term\": 13",
         [](const Probes& d) { EXPECT_EQ(d.sessions[0].term, "CR"); }},
        {"null for a boolean", "\"ansi\": true", "\"ansi\": null",
         [](const Probes& d) { EXPECT_TRUE(d.sessions[0].ansi); }},
        {"above the width", "\"level\": 3", "\"level\": 256",
         [](const Probes& d) { EXPECT_EQ(d.sessions[0].level, 3); }},
        {"negative", "\"level\": 3", "\"level\": -1",
         [](const Probes& d) { EXPECT_EQ(d.sessions[0].level, 3); }},
        {"a list with a bad element", "\"name\": \"keep\"", "\"name\": false",
         [](const Probes& d) { EXPECT_EQ(d.sessions[0].extras, Probe{}.extras); }},
        {"an object for a list", "\"extras\": [", "\"extras\": {}, \"x\": [",
         [](const Probes& d) { EXPECT_EQ(d.sessions[0].extras, Probe{}.extras); }},
        {"a key twice in an element of a list", "\"name\": \"keep\"",
         "\"name\": \"keep\", \"name\": 1",
         [](const Probes& d) { EXPECT_EQ(d.sessions[0].extras, Probe{}.extras); }},
        {"top-level key of the wrong type", "\"language\": \"zh\"", "\"language\": [\"en\"]",
         [](const Probes& d) { EXPECT_EQ(d.language, "zh"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = edit(current, c.from, c.to);
        // The keys around it are read as they stand, not at their initial values.
        text =
            edit(edit(text, "\"baud\": 9600", "\"baud\": 57600"), "\"active\": 0", "\"active\": 4");
        const auto r = read_document<Probes>(text);
        ASSERT_TRUE(r.ok()) << r.reason;
        c.check(*r.config);
        EXPECT_EQ(r.config->sessions[0].baud, 57600u);
        EXPECT_EQ(r.config->active, 4u);
        EXPECT_EQ(write_document(*r.config),
                  edit(edit(current, "\"baud\": 9600", "\"baud\": 57600"), "\"active\": 0",
                       "\"active\": 4"))
            << "written back with the initial value";
    }
}

TEST(KeyTable, ReadableLenientValuesAreKeptAndALenientKeyTwiceTakesTheLast) {
    std::string text = edit(current, "\"ending\": \"CRLF\"", "\"ending\": \"LF\"");
    text = edit(text, "\"level\": 3", "\"level\": 255, \"level\": 0");
    text = edit(text, "\"language\": \"zh\"", "\"language\": \"en\"");
    const auto r = read_document<Probes>(text);
    ASSERT_TRUE(r.ok()) << r.reason;
    EXPECT_EQ(r.config->sessions[0].ending, Newline::LF);
    EXPECT_EQ(r.config->sessions[0].level, 0);
    EXPECT_EQ(r.config->language, "en");
}

// The Lenient rule is the key's own: Required and Optional keys of the same tables still
// reject the document as before.
TEST(KeyTable, RequiredAndOptionalKeysStillReject) {
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"Required key missing", edit(current, "\"baud\": 9600,", ""),
         "sessions[0]: missing key \"baud\""},
        {"Required key of the wrong type", edit(current, "\"baud\": 9600", "\"baud\": \"9600\""),
         "sessions[0].baud: not an unsigned integer: \"9600\""},
        {"Required key twice", edit(current, "\"baud\": 9600", "\"baud\": 9600, \"baud\": 9600"),
         "key \"baud\" occurs twice in a probe"},
        {"Optional key of the wrong type", edit(current, "\"port\": \"COM4\"", "\"port\": 4"),
         "sessions[0].port: not a string or null"},
        {"Required key of an inner table",
         edit(current, "\"on\": true\n        }\n      ],\n", "\"x\": 1\n        }\n      ],\n"),
         "sessions[0].items[0]: missing key \"on\""},
        {"top-level Required key missing", edit(current, "\"active\": 0,", ""),
         "missing key \"active\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = read_document<Probes>(c.text);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.reason, c.reason);
    }
    // An Optional key that is missing takes its initial value.
    const auto r = read_document<Probes>(edit(current, "\"port\": \"COM4\",", ""));
    ASSERT_TRUE(r.ok()) << r.reason;
    EXPECT_FALSE(r.config->sessions[0].port);
}

} // namespace
} // namespace velmora::config
