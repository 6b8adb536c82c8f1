// The lines of a batch text, as the batch send takes them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::session {

// Splits `text` at every LF; a CR right before the LF is dropped, a last line without LF
// counts, a final LF adds no empty line. Keeps only lines with something besides Unicode white
// space, each exactly as typed (untrimmed, a CR in its middle included).
std::vector<std::string> cut_batch_lines(std::string_view text);

} // namespace velmora::session
