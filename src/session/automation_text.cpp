#include "session/automation_text.hpp"

#include "base/utf8.hpp"

namespace velmora::session {

std::string first_chars(std::string_view text, size_t count) {
    size_t end = 0;
    for (size_t n = 0; n < count && end < text.size(); ++n)
        end += base::utf8_step(text.substr(end)).length;
    return std::string(text.substr(0, end));
}

std::optional<config::QuickCmd> quick_from_fields(std::string_view name, std::string_view content,
                                                  bool hex) {
    if (base::is_blank(content)) return std::nullopt;
    config::QuickCmd cmd;
    cmd.label = base::is_blank(name) ? first_chars(content, 8) : std::string(name);
    cmd.data = std::string(content);
    cmd.hex = hex;
    return cmd;
}

std::string history_button_text(size_t position, std::string_view entry) {
    return std::to_string(position) + ". " + first_chars(entry, 28);
}

} // namespace velmora::session
