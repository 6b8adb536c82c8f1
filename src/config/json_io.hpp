// The JSON form of AppConfig: writing it in the one fixed layout, and reading it back under
// strict rules that accept a document only as a whole. Both come from the key tables of
// config/schema.hpp (through config/json_fields.hpp).
//
// Pure functions: text in, text or values out; no file system, no environment.
#pragma once

#include "config/schema.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::config {

// Writes `config` as pretty-printed UTF-8 JSON: two blanks per level, keys in the order of
// the key tables, `[]` for an empty list, control characters escaped (\u00xx in lower case),
// every other character as itself, and no newline after the closing brace.
// Text that is not valid UTF-8 (it never comes from a file this reader accepted) is written
// with U+FFFD in place of each bad sequence, so writing never fails.
std::string write_config(const AppConfig& config);

// Outcome of reading a document: the value, or why the document was rejected. The reason
// is for tests and debugging only; the program never shows it.
template <class Doc> struct ReadOutcome {
    std::optional<Doc> config;
    std::string reason;
    bool ok() const { return config.has_value(); }
};
using ReadResult = ReadOutcome<AppConfig>;

// How deep arrays and objects may nest, the document itself counting as the first level. The
// configuration needs five (document, sessions, a session, its quick commands, one command);
// the rest leaves room for keys this version does not know. Deeper text is rejected while it
// is parsed, before anything could walk the value by recursion (a file of nested brackets
// would otherwise exhaust the stack: 1 MiB, Windows' default, at about 10,000 levels).
inline constexpr std::size_t max_nesting = 32;

// Reads one JSON document. It is accepted only when every rule holds:
// - the top level is an object with a `sessions` array and an `active` integer;
// - every session object has all of its Required keys (`port` may be missing or null: no
//   port), every quick command has `label`, `data` and `hex`;
// - every value has its key's JSON type; integers are written without sign, fraction or
//   exponent and fit their field's width; `mode` and `newline` use their stored spellings;
// - no known key occurs twice in the same object;
// - only white space follows the top-level object (a byte-order mark is not accepted);
// - arrays and objects nest at most max_nesting levels deep, also inside unknown keys.
// A Lenient key that is missing or cannot be read takes its initial value instead (see
// KeyRule). Keys that are not part of the document are skipped at every level, values and
// all. Stored list positions (`databits_idx`, ...) are taken as they are, even past the end
// of their lists: the session clamps them wherever it uses them.
ReadResult read_config(std::string_view text);

} // namespace velmora::config
