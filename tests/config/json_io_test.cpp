/*
 * Pins the JSON form of the configuration from both sides: what write_config puts out, and what
 * read_config accepts, refuses or replaces by a default. The writer is held to exact bytes, and
 * most reader tests then start from its output: base_document writes a small valid configuration,
 * edit changes its text in one place, and the reader must give a stated reason or a stated value.
 * Most known keys cost the whole document when missing, mistyped or doubled, while encoding, ansi,
 * term_enter and language fall back to a default. Since the edits match the writer's exact layout,
 * a changed indent or default there can break many tables here at once.
 */
#include "config/json_io.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace velmora::config {
namespace {

// The configuration that golden_config.json holds: every key away from its default, the
// widest values, and quick commands full of characters that need escaping.
AppConfig golden_config() {
    SessionConfig a;
    a.port = "COM3";
    a.baud = 9600;
    a.databits_idx = 3;
    a.parity_idx = 2;
    a.stopbits_idx = 1;
    a.flow_idx = 1;
    a.mode = SessionMode::Debug;
    a.tab_str = "Plot";
    a.hex_mode = true;
    a.autoscroll = false;
    a.show_plot = false;
    a.send_hex = true;
    a.newline = Newline::LF;
    a.auto_send = true;
    a.auto_interval_ms = 250;
    a.dbg_hex = true;
    a.dbg_show_ts = false;
    a.dbg_parse = true;
    // The NUL is appended as a char because a string built from a plain literal would end at it.
    // The first command mixes quotes, a backslash, control characters, DEL and an emoji, so both
    // short and numeric escapes appear in the golden text.
    a.quick = {
        {"读取\"版本\"\\", std::string("A\tB\x01\x1f\b\f\n\r/\x7f") + '\0' + "😀", false},
        {"复位", "01 06 00 00 00 01", true},
    };
    // 2^64 - 1 has no exact double, so this value survives only if the number is written and read
    // as an integer all the way.
    a.batch_interval_ms = UINT64_MAX;
    a.auto_reply = true;
    a.auto_reply_text = "OK";
    a.auto_reply_hex = false;
    // 255 is the top of the accepted range; RejectsWholeDocument shows that 256 is refused. The
    // address 65535 and the interval 4294967295 below sit at the top of 16 and 32 bits in the same
    // way.
    a.mb_slave = 255;
    a.mb_func_idx = 6;
    a.mb_addr = 65535;
    a.mb_qty = 125;
    a.mb_interval_ms = 4294967295u;
    a.encoding = text::Encoding::Gb18030;
    a.ansi = false;
    a.term_enter = term::TermEnter::CRLF;

    SessionConfig b; // a new session without a port
    AppConfig c;
    c.sessions = {a, b};
    // Indexes the second session, so the golden file carries a value other than the 0 of an empty
    // configuration.
    c.active = 1;
    return c;
}

std::string golden_text() {
    const char* src = std::getenv("VELMORA_SOURCE_DIR");
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns a
    // string. The fallback to "." below keeps the path from being built from a null pointer after
    // the failure is recorded.
    EXPECT_NE(src, nullptr) << "run through ctest";
    return test::read_file(std::filesystem::path(src ? src : ".") /
                           "tests/config/golden_config.json");
}

TEST(ConfigWriter, MatchesGoldenFileByteForByte) {
    const std::string golden = golden_text();
    // Stops on an empty text, so that a golden file that gave nothing is reported as that and not
    // as a long mismatch.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(write_config(golden_config()), golden);
}

TEST(ConfigWriter, EmptyDocument) {
    // A configuration without sessions still writes all three top-level keys, puts the empty list
    // on one line as [] and ends at the closing brace with no newline after it.
    EXPECT_EQ(write_config(AppConfig{}),
              "{\n  \"sessions\": [],\n  \"active\": 0,\n  \"language\": \"zh-CN\"\n}");
}

TEST(ConfigReader, ReadsGoldenFile) {
    const ReadResult r = read_config(golden_text());
    // ASSERT, since the next line dereferences config, which must not happen after a refused read.
    ASSERT_TRUE(r.ok()) << r.reason;
    EXPECT_EQ(*r.config, golden_config());
}

TEST(ConfigReader, RoundTripKeepsEveryKey) {
    // Starts from the golden sessions and adds two more, so one document covers the defaults, the
    // golden values and the odd ones set below.
    AppConfig c = golden_config();
    SessionConfig s;
    s.port = "/dev/ttyUSB0 \"x\"\\";
    s.baud = 4294967295u;
    // The small numbers from 11 to 20 each occur once in this session. If the writer or reader
    // mixed up two keys, say parity_idx 12 and stopbits_idx 13, the comparison would fail, which
    // equal values would hide.
    s.databits_idx = 11;
    s.parity_idx = 12;
    s.stopbits_idx = 13;
    s.flow_idx = 14;
    s.tab_str = "";
    s.newline = Newline::None;
    s.auto_interval_ms = 15;
    s.batch_interval_ms = 16;
    s.auto_reply_text = "回复\t\"引号\" \\ \x02\x1b[0m";
    s.auto_reply_hex = true;
    s.mb_slave = 0;
    s.mb_func_idx = 17;
    s.mb_addr = 18;
    s.mb_qty = 19;
    s.mb_interval_ms = 20;
    s.encoding = text::Encoding::Utf16Be;
    s.ansi = false;
    s.term_enter = term::TermEnter::LF;
    // Covers an empty label with empty data, text made only of characters that need escaping, and
    // text outside ASCII, including the wide space U+3000, which must not be trimmed.
    s.quick = {{"", "", false}, {"\\\\\"\"", "\t\t\n", true}, {"中文 标签", "数据\u3000", false}};
    c.sessions.push_back(s);
    // push_back copied the session, so s can be changed and added again. With LF and the default
    // CRLF from the golden sessions and None from the copy before, CR makes the fourth newline
    // value in the document.
    s.newline = Newline::CR;
    s.port.reset();
    c.sessions.push_back(s);
    // Far past the four sessions in the list: the reader hands the index back as stored and does
    // not clamp it, so callers must check it before they index with it.
    c.active = UINT64_MAX;
    c.language = UiLanguage::English;

    const std::string text = write_config(c);
    const ReadResult r = read_config(text);
    ASSERT_TRUE(r.ok()) << r.reason;
    EXPECT_EQ(*r.config, c);
    // Writing the result again must give the same bytes, which also catches a difference that the
    // comparison of the two structures might not see.
    EXPECT_EQ(write_config(*r.config), text);
}

// A valid one-session document that the tables below change in one place.
std::string base_document() {
    // All fields but the port and the one quick command keep their defaults, and the tables rely
    // on those written defaults, for example baud 115200, mb_slave 1 and newline "CRLF".
    AppConfig c;
    SessionConfig s;
    s.port = "COM1";
    s.quick = {{"q", "d", false}};
    c.sessions = {s};
    return write_config(c);
}

// Replaces the first match only, so `from` must be long enough to hit the intended key. An empty
// `to` deletes the match. The text is taken by value, which leaves the caller's document alone and
// lets calls be nested. When `from` is absent, the failure is recorded and the text comes back
// unchanged.
std::string edit(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "not in the base document: " << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

struct Case {
    const char* name;
    // A std::string and not a C string, because some rows hold NUL bytes that must reach the
    // reader.
    std::string text;
    const char* why; // part of the reason the reader must give
};

TEST(ConfigReader, BaseDocumentIsAccepted) {
    // The rejection tables mean something only if the unedited document passes; otherwise a row
    // could be refused for a fault it did not introduce.
    const ReadResult r = read_config(base_document());
    ASSERT_TRUE(r.ok()) << r.reason;
    EXPECT_EQ(r.config->sessions.at(0).port, "COM1");
}

TEST(ConfigReader, RejectsWholeDocument) {
    // Each row breaks one thing in an otherwise valid text, except for the first few, which are
    // small documents written out by hand.
    const std::string base = base_document();
    // Two sessions; only the second has dbg_parse on and an empty quick list.
    AppConfig pair = *read_config(base).config;
    // edit changes the first match, so the second session needs text of its own: `"dbg_parse":
    // true,` and `"quick": []` occur only there, as the first session has the flag off and one
    // command. That lets a row aim at sessions[1].
    pair.sessions.push_back(SessionConfig{});
    pair.sessions.back().dbg_parse = true;
    const std::string two = write_config(pair);
    ASSERT_TRUE(read_config(two).ok());
    // Number rows step one past a limit: 256, 65536 and 4294967296 are refused as "above", whereas
    // 18446744073709551616 (2^64) fits no 64-bit integer and is refused as "not an unsigned".
    // 70000 cut to 16 bits would be a believable 4464, so the reader must refuse and not truncate.
    // 9600.0, 96e2 and -0 are whole in value but wrong in form. The lower-case mode row includes
    // the start of the tab_str line in its match, because "Monitor" is also the value of tab_str.
    const std::vector<Case> cases = {
        {"top level is an array", "[]", "not an object"},
        {"top level is a string", "\"sessions\"", "not an object"},
        {"empty text", "", "not valid JSON"},
        {"missing sessions", "{\"active\": 0}", "missing key \"sessions\""},
        {"missing active", "{\"sessions\": []}", "missing key \"active\""},
        {"sessions not an array", "{\"sessions\": {}, \"active\": 0}", "not an array"},
        {"active negative", "{\"sessions\": [], \"active\": -1}", "active: not an unsigned"},
        {"session not an object", "{\"sessions\": [1], \"active\": 0}",
         "sessions[0]: not an object"},
        {"session without dbg_parse", edit(base, "\"dbg_parse\": false,", ""),
         "sessions[0]: missing key \"dbg_parse\""},
        {"second session without dbg_parse", edit(two, "\"dbg_parse\": true,", ""),
         "sessions[1]: missing key \"dbg_parse\""},
        {"session without mb_interval_ms", edit(base, ",\n      \"mb_interval_ms\": 500", ""),
         "missing key \"mb_interval_ms\""},
        {"quick command without hex", edit(base, ",\n          \"hex\": false", ""),
         "quick[0]: missing key \"hex\""},
        {"quick command without label", edit(base, "\"label\": \"q\",", ""),
         "missing key \"label\""},
        {"quick command not an object", edit(base, "\"quick\": [", "\"quick\": [1,"),
         "quick[0]: not an object"},
        {"quick not an array", edit(two, "\"quick\": []", "\"quick\": {}"), "quick: not an array"},
        {"port is a number", edit(base, "\"COM1\"", "3"), "port: not a string"},
        {"baud as text", edit(base, "115200", "\"115200\""), "baud: not an unsigned"},
        {"bool as number", edit(base, "\"hex_mode\": false", "\"hex_mode\": 0"),
         "hex_mode: not a boolean"},
        {"tab_str null", edit(base, "\"tab_str\": \"Monitor\"", "\"tab_str\": null"),
         "tab_str: not a string"},
        {"label not a string", edit(base, "\"label\": \"q\"", "\"label\": 7"),
         "label: not a string"},
        {"auto_reply_text not a string",
         edit(base, "\"auto_reply_text\": \"\"", "\"auto_reply_text\": []"),
         "auto_reply_text: not a string"},
        {"mb_slave 256", edit(base, "\"mb_slave\": 1", "\"mb_slave\": 256"), "256 is above 255"},
        {"mb_addr 65536", edit(base, "\"mb_addr\": 0", "\"mb_addr\": 65536"),
         "65536 is above 65535"},
        {"mb_qty 70000", edit(base, "\"mb_qty\": 2", "\"mb_qty\": 70000"), "70000 is above 65535"},
        {"baud above 32 bits", edit(base, "115200", "4294967296"), "4294967296 is above"},
        {"interval above 64 bits",
         edit(base, "\"mb_interval_ms\": 500", "\"mb_interval_ms\": 18446744073709551616"),
         "mb_interval_ms: not an unsigned"},
        {"negative baud", edit(base, "115200", "-9600"), "baud: not an unsigned"},
        {"minus zero", edit(base, "\"parity_idx\": 0", "\"parity_idx\": -0"),
         "parity_idx: not an unsigned"},
        {"baud with a fraction", edit(base, "115200", "9600.0"), "baud: not an unsigned"},
        {"baud with an exponent", edit(base, "115200", "96e2"), "baud: not an unsigned"},
        {"active with a fraction", edit(base, "\"active\": 0", "\"active\": 0.5"),
         "active: not an unsigned"},
        {"mode in lower case",
         edit(base, "\"Monitor\",\n      \"tab_str\"", "\"monitor\",\n      \"tab_str\""),
         "unknown mode"},
        {"mode unknown", edit(base, "\"mode\": \"Monitor\"", "\"mode\": \"Plot\""), "unknown mode"},
        {"newline crlf", edit(base, "\"CRLF\"", "\"crlf\""), "unknown newline"},
        {"newline with blank", edit(base, "\"CRLF\"", "\"CRLF \""), "unknown newline"},
        {"session key twice",
         edit(base, "\"baud\": 115200,", "\"baud\": 115200,\n\"baud\": 115200,"),
         "\"baud\" occurs twice"},
        {"port twice", edit(base, "\"port\": \"COM1\",", "\"port\": \"COM1\", \"port\": null,"),
         "\"port\" occurs twice"},
        {"active twice", edit(base, "\"active\": 0", "\"active\": 0, \"active\": 0"),
         "\"active\" occurs twice"},
        {"sessions twice", edit(base, "\"active\": 0", "\"active\": 0, \"sessions\": []"),
         "\"sessions\" occurs twice"},
        {"quick key twice", edit(base, "\"label\": \"q\",", "\"label\": \"q\", \"label\": \"r\","),
         "\"label\" occurs twice in a quick"},
        {"text after the object", base + " x", "not valid JSON"},
        {"second object", base + "{}", "not valid JSON"},
        {"comment after the object", base + "// note", "not valid JSON"},
        {"comment inside", edit(base, "\"active\": 0", "/* c */ \"active\": 0"), "not valid JSON"},
        {"trailing comma", edit(base, "\"active\": 0", "\"active\": 0,"), "not valid JSON"},
        {"NUL then text after the object", base + std::string(1, '\0') + "x", "NUL byte"},
        {"NUL byte as white space",
         edit(base, "\"active\": 0", std::string("\"active\":") + '\0' + "0"), "NUL byte"},
        {"byte-order mark", "\xEF\xBB\xBF" + base, "byte-order mark"},
        {"invalid UTF-8 in a string", edit(base, "\"COM1\"", "\"COM\xff\""), "not valid JSON"},
        {"lone surrogate escape", edit(base, "\"COM1\"", "\"\\ud800\""), "not valid JSON"},
        {"unclosed", base.substr(0, base.size() - 1), "not valid JSON"},
    };
    for (const auto& c : cases) {
        const ReadResult r = read_config(c.text);
        // EXPECT keeps the loop going, so one run reports all the rows that fail; nothing after it
        // dereferences the configuration.
        EXPECT_FALSE(r.ok()) << c.name;
        // The reason must fit the row. Without this check an edit that happened to spoil the JSON
        // syntax would count as a refused key or range.
        EXPECT_NE(r.reason.find(c.why), std::string::npos) << c.name << ": " << r.reason;
    }
}

TEST(ConfigReader, AcceptsLenientParts) {
    const std::string base = base_document();
    struct Accepted {
        const char* name;
        std::string text;
        // Runs only after the read has succeeded, so it may dereference the configuration and look
        // at the one value its row is about.
        std::function<void(const AppConfig&)> check;
    };
    const std::vector<Accepted> cases = {
        {"missing port", edit(base, "\"port\": \"COM1\",", ""),
         [](const AppConfig& c) { EXPECT_FALSE(c.sessions.at(0).port); }},
        {"null port", edit(base, "\"COM1\"", "null"),
         [](const AppConfig& c) { EXPECT_FALSE(c.sessions.at(0).port); }},
        {"unknown keys at every level",
         edit(edit(edit(base, "\"active\": 0",
                        "\"active\": 0, \"theme\": {\"dark\": [1, 2.5, null]}"),
                   "\"baud\": 115200,", "\"theme\": \"dark\", \"baud\": 115200,"),
              "\"hex\": false", "\"hex\": false, \"icon\": -1.5"),
         [](const AppConfig& c) { EXPECT_EQ(c.sessions.at(0).baud, 115200u); }},
        {"unknown key twice", edit(base, "\"baud\"", "\"x\": 1, \"x\": \"y\", \"baud\""),
         [](const AppConfig& c) { EXPECT_EQ(c.sessions.size(), 1u); }},
        {"schema names inside unknown values",
         edit(base, "\"active\": 0",
              "\"active\": 0, \"quick\": [{}], \"extra\": {\"baud\": 1, \"baud\": -2}, "
              "\"list\": [{\"active\": 1, \"active\": 2}]"),
         [](const AppConfig& c) { EXPECT_EQ(c.active, 0u); }},
        {"a quick-command key twice in a session",
         edit(base, "\"baud\"", "\"label\": 1, \"label\": 2, \"baud\""),
         [](const AppConfig& c) { EXPECT_EQ(c.sessions.at(0).quick.size(), 1u); }},
        {"databits_idx 9", edit(base, "\"databits_idx\": 3", "\"databits_idx\": 9"),
         [](const AppConfig& c) { EXPECT_EQ(c.sessions.at(0).databits_idx, 9u); }},
        {"tab_str Log", edit(base, "\"tab_str\": \"Monitor\"", "\"tab_str\": \"Log\""),
         [](const AppConfig& c) { EXPECT_EQ(c.sessions.at(0).tab_str, "Log"); }},
        {"widest values",
         edit(edit(base, "115200", "4294967295"), "\"mb_slave\": 1", "\"mb_slave\": 255"),
         [](const AppConfig& c) {
             // The largest values that fit; one more in either field is refused in
             // RejectsWholeDocument, so the two tests fix the limit from both sides.
             EXPECT_EQ(c.sessions.at(0).baud, 4294967295u);
             EXPECT_EQ(c.sessions.at(0).mb_slave, 255);
         }},
        {"active past the list", edit(base, "\"active\": 0", "\"active\": 18446744073709551615"),
         [](const AppConfig& c) { EXPECT_EQ(c.active, UINT64_MAX); }},
        {"white space around", " \t\r\n" + base + "\n\r\t ",
         [](const AppConfig& c) { EXPECT_EQ(c.sessions.size(), 1u); }},
        {"one line", "{\"sessions\":[],\"active\":3}",
         [](const AppConfig& c) { EXPECT_EQ(c.active, 3u); }},
        {"escapes in a label",
         edit(base, "\"label\": \"q\"", "\"label\": \"\\u4e2d\\/\\ud83d\\ude00\""),
         [](const AppConfig& c) { EXPECT_EQ(c.sessions.at(0).quick.at(0).label, "中/😀"); }},
    };
    for (const auto& c : cases) {
        // The checks are lambdas that do not know their row, so the trace adds the row's name to
        // any failure inside them.
        SCOPED_TRACE(c.name);
        const ReadResult r = read_config(c.text);
        ASSERT_TRUE(r.ok()) << r.reason;
        c.check(*r.config);
    }
}

// The text keys came after the 28 and are read leniently: a file of an earlier version
// (without them) keeps its behaviour, and a value this version cannot read takes the default
// and is written back as the default, never rejecting the file.
TEST(ConfigReader, TextKeysAreLenientAndWrittenBackAsRead) {
    const std::string base = base_document();
    // Begins with the comma before the first key and stops before the comma after the last, so
    // deleting it leaves valid JSON with term_enter following mb_interval_ms.
    const std::string keys = ",\n      \"encoding\": \"UTF-8\",\n      \"ansi\": true";
    ASSERT_NE(base.find(keys), std::string::npos) << "written right after mb_interval_ms";
    struct Lenient {
        const char* name;
        std::string text;
        // The values expected after reading, which for an unusable input are the defaults, UTF-8
        // and true.
        text::Encoding encoding;
        bool ansi;
    };
    // Names must match exactly, so "gb18030" and "GBK" give UTF-8. The unreadable ansi rows use
    // "false", null and 0, values a loose conversion would turn into false; expecting true proves
    // that the type is checked. A doubled encoding takes the last value, unlike a doubled baud,
    // which refuses the document.
    const std::vector<Lenient> cases = {
        {"a file without them", edit(base, keys, ""), text::Encoding::Utf8, true},
        {"GB18030 and off",
         edit(edit(base, "\"UTF-8\"", "\"GB18030\""), "\"ansi\": true", "\"ansi\": false"),
         text::Encoding::Gb18030, false},
        {"an encoding in lower case", edit(base, "\"UTF-8\"", "\"gb18030\""), text::Encoding::Utf8,
         true},
        {"an encoding of a later version", edit(base, "\"UTF-8\"", "\"Shift_JIS\""),
         text::Encoding::Utf8, true},
        {"GBK, which is read as GB18030 but not stored so", edit(base, "\"UTF-8\"", "\"GBK\""),
         text::Encoding::Utf8, true},
        {"an encoding as a number", edit(base, "\"UTF-8\"", "5"), text::Encoding::Utf8, true},
        {"an encoding as an object", edit(base, "\"UTF-8\"", "{\"name\": \"Big5\"}"),
         text::Encoding::Utf8, true},
        {"ansi as text", edit(base, "\"ansi\": true", "\"ansi\": \"false\""), text::Encoding::Utf8,
         true},
        {"ansi null", edit(base, "\"ansi\": true", "\"ansi\": null"), text::Encoding::Utf8, true},
        {"ansi as a number", edit(base, "\"ansi\": true", "\"ansi\": 0"), text::Encoding::Utf8,
         true},
        {"encoding twice: the last counts",
         edit(base, "\"encoding\": \"UTF-8\"",
              "\"encoding\": \"Big5\", \"encoding\": \"UTF-16LE\""),
         text::Encoding::Utf16Le, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult r = read_config(c.text);
        ASSERT_TRUE(r.ok()) << r.reason;
        EXPECT_EQ(r.config->sessions.at(0).encoding, c.encoding);
        EXPECT_EQ(r.config->sessions.at(0).ansi, c.ansi);
        // Written back with what was read (the default for what could not be).
        AppConfig expected = *read_config(base).config;
        // The expectation is the base with just these two fields set, so comparing the written
        // texts also shows that a bad value here disturbed no other key.
        expected.sessions.at(0).encoding = c.encoding;
        expected.sessions.at(0).ansi = c.ansi;
        EXPECT_EQ(write_config(*r.config), write_config(expected));
    }
    // Every encoding keeps its stored name through a save, the name the encoding combo shows.
    for (text::Encoding e : text::all_encodings) {
        AppConfig c = *read_config(base).config;
        c.sessions.at(0).encoding = e;
        const std::string written = write_config(c);
        // Looks at the text as well as the value: a writer and reader that agreed on some other
        // spelling would pass the round trip below, yet could not read files already saved.
        EXPECT_NE(written.find("\"encoding\": \"" + std::string(text::encoding_name(e)) + "\""),
                  std::string::npos);
        EXPECT_EQ(read_config(written).config->sessions.at(0).encoding, e);
    }
}

// "界面语言" is kept as `language` after `active`: "zh-CN" or "en". A file of an earlier
// version (without it) or with anything else there still loads, in Chinese, and is written
// back with the default.
TEST(ConfigReader, LanguageIsReadLenientlyAndWrittenBackAsItIsKnown) {
    const std::string base = base_document();
    // Pins language as the last key of the document, at its default. The "missing" row depends on
    // this, since it removes the key together with the comma before it.
    ASSERT_NE(base.find("\"active\": 0,\n  \"language\": \"zh-CN\"\n}"), std::string::npos) << base;
    const struct {
        const char* name;
        std::string text;
        UiLanguage read;
    } cases[] = {
        {"zh-CN", base, UiLanguage::Chinese},
        {"en", edit(base, "\"zh-CN\"", "\"en\""), UiLanguage::English},
        {"missing", edit(base, ",\n  \"language\": \"zh-CN\"", ""), UiLanguage::Chinese},
        {"another spelling", edit(base, "\"zh-CN\"", "\"EN\""), UiLanguage::Chinese},
        {"another language", edit(base, "\"zh-CN\"", "\"fr\""), UiLanguage::Chinese},
        {"a number", edit(base, "\"zh-CN\"", "1"), UiLanguage::Chinese},
        {"null", edit(base, "\"zh-CN\"", "null"), UiLanguage::Chinese},
        {"an object", edit(base, "\"zh-CN\"", "{\"en\": true}"), UiLanguage::Chinese},
        {"twice, the last counts", edit(base, "\"zh-CN\"", "\"zh-CN\", \"language\": \"en\""),
         UiLanguage::English},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult r = read_config(c.text);
        ASSERT_TRUE(r.ok()) << r.reason;
        EXPECT_EQ(r.config->language, c.read);
        // An unusable language must not cost the user the sessions read before it.
        EXPECT_EQ(r.config->sessions.size(), 1u);
        const std::string written = write_config(*r.config);
        // Only two outcomes are possible, each compared whole. "fr", 1 and null come back as the
        // base text, and the doubled key comes back as a single "en".
        EXPECT_EQ(written,
                  c.read == UiLanguage::English ? edit(base, "\"zh-CN\"", "\"en\"") : base);
    }
}

// Long lists, as a configuration grown over years holds them: every value lands in its own
// session and command, in order, between unknown values of every shape; and a fault deep in
// the last entries is still found and named by its place.
// `term_enter`, the last key, came after the first 28: a file of an earlier version has none,
// and a value this version cannot read leaves the key at "CR" without costing the file; both
// are written back as "CR". Read as the terminal's own spellings.
TEST(ConfigReader, TermEnterIsReadLenientlyAndWrittenBackAsTheDefault) {
    const std::string base = base_document();
    const std::string key = ",\n      \"term_enter\": \"CR\"";
    // The closing brace in the search proves that term_enter ends the session. The key text
    // therefore starts with its comma, as removing the last key without it would leave a trailing
    // comma, which the reader refuses.
    ASSERT_NE(base.find(key + "\n    }"), std::string::npos) << "the last key of a session";
    struct Lenient {
        const char* name;
        std::string text;
        term::TermEnter read;
    };
    // Takes raw JSON, quotes included, so a row can insert a number, an object or even a second
    // key: the last row produces "term_enter": "CRLF", "term_enter": "LF".
    auto with = [&](const std::string& value) {
        return edit(base, key, ",\n      \"term_enter\": " + value);
    };
    const std::vector<Lenient> cases = {
        {"missing (an earlier version's file)", edit(base, key, ""), term::TermEnter::CR},
        {"CR", with("\"CR\""), term::TermEnter::CR},
        {"LF", with("\"LF\""), term::TermEnter::LF},
        {"CRLF", with("\"CRLF\""), term::TermEnter::CRLF},
        {"lower case", with("\"lf\""), term::TermEnter::CR},
        {"the combo's own text", with("\"CR LF\""), term::TermEnter::CR},
        {"a number", with("10"), term::TermEnter::CR},
        {"null", with("null"), term::TermEnter::CR},
        {"an object", with("{\"LF\": true}"), term::TermEnter::CR},
        {"twice, the last one counts", with("\"CRLF\", \"term_enter\": \"LF\""),
         term::TermEnter::LF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult r = read_config(c.text);
        ASSERT_TRUE(r.ok()) << r.reason;
        EXPECT_EQ(r.config->sessions.at(0).term_enter, c.read);
        const std::string again = write_config(*r.config);
        // The match runs from the comma to the closing brace, so the key must again be last, and
        // the closing quote keeps "CR" from matching a written "CRLF".
        EXPECT_NE(again.find(std::string(",\n      \"term_enter\": \"") +
                             std::string(term::term_enter_name(c.read)) + "\"\n    }"),
                  std::string::npos)
            << again;
    }
}

// Long lists, as a configuration grown over years holds them: every value lands in its own
// session and command, in order, between unknown values of every shape; and a fault deep in
// the last entries is still found and named by its place.
TEST(ConfigReader, LongListsAreReadWholeAndCheckedToTheEnd) {
    // 40 sessions of 150 commands make 6000 entries, each with values computed from its position,
    // so an entry that is lost, doubled or moved changes the text compared below.
    AppConfig cfg;
    for (size_t i = 0; i < 40; ++i) {
        SessionConfig s;
        // Runs from 1200 to 1239, so the text "baud": 1239 belongs to the last session alone and a
        // row below can aim at it.
        s.baud = static_cast<uint32_t>(1200 + i);
        for (size_t j = 0; j < 150; ++j) {
            std::string label = "s";
            label += std::to_string(i);
            label += 'q';
            label += std::to_string(j);
            // The label names both indices, as in s37q148, the data repeats the command's index as
            // text, and hex is on for odd indices.
            s.quick.push_back({label, std::to_string(j), j % 2 == 1});
        }
        cfg.sessions.push_back(std::move(s));
    }
    cfg.active = 39;
    const std::string text = write_config(cfg);
    // Unknown values between the known ones: nested lists and objects that hold known names.
    const std::string noise =
        "\"x\": [[{\"quick\": [{\"label\": 1}]}, []], {\"sessions\": 5, \"baud\": [{}]}], ";
    std::string noisy_text = text;
    // Puts the noise in front of each session's baud key. After an insert the key it found sits at
    // at + noise.size(), so searching from one further skips both the "baud" inside the noise and
    // that key; without the + 1 the loop would find the same key for ever.
    for (size_t at = noisy_text.find("\"baud\""); at != std::string::npos;
         at = noisy_text.find("\"baud\"", at + noise.size() + 1))
        noisy_text.insert(at, noise);
    const std::string& noisy = noisy_text;

    for (const std::string* doc : {&text, &noisy}) {
        const ReadResult r = read_config(*doc);
        ASSERT_TRUE(r.ok()) << r.reason;
        // Both documents must come out as the plain text: nothing inside the noise was taken for a
        // real key, and none of it is written back.
        EXPECT_EQ(write_config(*r.config), text);
    }

    struct Rejected {
        const char* name;
        // `reason` is the complete message here, not a part of it as in Case.
        std::string from, to, reason;
    };
    // Places count from zero, so label s37q148 is sessions[37].quick[148], and the wrong value,
    // 148 without quotes, ends the message. The doubled keys are reported by name and kind of
    // object, without an index.
    const std::vector<Rejected> cases = {
        {"a key twice in the last command", "\"label\": \"s39q149\",",
         "\"label\": \"s39q149\", \"label\": \"x\",",
         "key \"label\" occurs twice in a quick command"},
        {"a wrong type deep in", "\"label\": \"s37q148\",\n          \"data\": \"148\"",
         "\"label\": \"s37q148\",\n          \"data\": 148",
         "sessions[37].quick[148].data: not a string: 148"},
        {"a session key twice in the last session", "\"baud\": 1239,",
         "\"baud\": 1239, \"baud\": 1239,", "key \"baud\" occurs twice in a session"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stops before edit if the text is not there, as an unchanged document would be accepted
        // and the checks below would fail for a misleading cause.
        ASSERT_NE(noisy.find(c.from), std::string::npos);
        const ReadResult r = read_config(edit(noisy, c.from, c.to));
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.reason, c.reason);
    }
}

TEST(ConfigReader, UnknownKeysAreNotWrittenBack) {
    // One unknown key at the top level and one inside the session; both must load without
    // complaint and be gone after the save, leaving exactly the base document.
    const std::string text =
        edit(edit(base_document(), "\"active\": 0", "\"active\": 0, \"theme\": 1"), "\"baud\"",
             "\"colour\": \"red\", \"baud\"");
    const ReadResult r = read_config(text);
    ASSERT_TRUE(r.ok()) << r.reason;
    EXPECT_EQ(write_config(*r.config), base_document());
}

} // namespace
} // namespace velmora::config
