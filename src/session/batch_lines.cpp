#include "session/batch_lines.hpp"

#include "base/utf8.hpp"

namespace velmora::session {

std::vector<std::string> cut_batch_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (lf == std::string_view::npos) {
            text = {};
        } else {
            text.remove_prefix(lf + 1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        }
        if (!base::is_blank(line)) lines.emplace_back(line);
    }
    return lines;
}

} // namespace velmora::session
