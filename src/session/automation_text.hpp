// Texts the automation sections make from what the user typed or sent: the command that
// "添加" builds from the two new-command fields, and the text of a send-history button.
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "config/schema.hpp"

namespace velmora::session {

// The first `count` characters (code points, not bytes) of `text`, or all of it when shorter.
// A byte that is not valid UTF-8 counts as one character, so a cut never splits a sequence.
std::string first_chars(std::string_view text, size_t count);

// The command "添加" appends: none when the content is blank. Its data is the content as
// typed; its label the name as typed when the name is not blank, else the first 8
// characters of the content.
std::optional<config::QuickCmd> quick_from_fields(std::string_view name, std::string_view content,
                                                  bool hex);

// "{position}. {first 28 characters of the entry}" (no ellipsis).
std::string history_button_text(size_t position, std::string_view entry);

} // namespace velmora::session
