#include "app/ui_texts.hpp"

#include "texts/texts.hpp"

#include <vector>

namespace velmora::app {

namespace {

// Signs the panels draw around the catalogue's texts, and names the file dialogs suggest.
constexpr std::string_view signs[] = {
    "●", "○", "—", "…", "--", "received.bin", "serial_log.txt",
};

// The labels drawn in bold, in every language.
constexpr Label bold_labels[] = {
    Label::SessionTabs, Label::Mode,     Label::LastResult, Label::OpenPort,
    Label::ClosePort,   Label::SendArea, Label::Send,
};

} // namespace

std::span<const std::string_view> ui_texts() {
    static const std::vector<std::string_view> all = [] {
        std::vector<std::string_view> v(std::begin(signs), std::end(signs));
        const std::vector<std::string_view> messages = texts::all_messages();
        v.insert(v.end(), messages.begin(), messages.end());
        return v;
    }();
    return all;
}
std::span<const std::string_view> bold_ui_texts() {
    static const std::vector<std::string_view> all = [] {
        std::vector<std::string_view> v;
        for (texts::Language language : texts::all_languages)
            for (Label label : bold_labels) v.push_back(texts::text_in(language, label));
        return v;
    }();
    return all;
}
// Plot view: the chart's painted texts (tick labels are digits, sign and point).
std::span<const std::string_view> painted_ui_texts() {
    static const std::vector<std::string_view> all = [] {
        std::vector<std::string_view> v;
        for (texts::Language language : texts::all_languages) {
            v.push_back(texts::text_in(language, Label::TimeAxis));
            v.push_back(texts::pattern_in(language, texts::Msg1::ChannelName));
        }
        return v;
    }();
    return all;
}

} // namespace velmora::app
