#include "texts/texts.hpp"

#include "texts/table.hpp"

#include <atomic>
#include <initializer_list>

namespace velmora::texts {

namespace {

std::atomic<Language> chosen{Language::Chinese};

const detail::Table& table() {
    switch (chosen.load(std::memory_order_relaxed)) {
    case Language::Chinese:
        break;
    }
    return detail::chinese();
}

// `text` with each "{}" replaced by the next of `args`; the tables guarantee that there are
// as many as the text has.
std::string fill(std::string_view text, std::initializer_list<std::string_view> args) {
    std::string out;
    std::size_t size = text.size();
    for (std::string_view a : args) size += a.size();
    out.reserve(size);
    const std::string_view* next = args.begin();
    for (std::size_t at = 0;;) {
        const std::size_t hole = text.find("{}", at);
        if (hole == std::string_view::npos || next == args.end()) {
            out.append(text.substr(at));
            return out;
        }
        out.append(text.substr(at, hole - at));
        out.append(*next++);
        at = hole + 2;
    }
}

template <class Id> std::string_view of(const detail::Texts<Id>& texts, Id id) {
    return texts[static_cast<std::size_t>(id)];
}

} // namespace

void set_language(Language language) {
    chosen.store(language, std::memory_order_relaxed);
}

Language language() {
    return chosen.load(std::memory_order_relaxed);
}

std::string_view text(Msg message) {
    return of(table().msg, message);
}

std::string format(Msg1 message, std::string_view a) {
    return fill(of(table().msg1, message), {a});
}

std::string format(Msg2 message, std::string_view a, std::string_view b) {
    return fill(of(table().msg2, message), {a, b});
}

std::string format(Msg4 message, std::string_view a, std::string_view b, std::string_view c,
                   std::string_view d) {
    return fill(of(table().msg4, message), {a, b, c, d});
}

std::vector<std::string_view> all_messages() {
    std::vector<std::string_view> out;
    for (const detail::Table* t : {&detail::chinese()}) {
        out.insert(out.end(), t->msg.begin(), t->msg.end());
        out.insert(out.end(), t->msg1.begin(), t->msg1.end());
        out.insert(out.end(), t->msg2.begin(), t->msg2.end());
        out.insert(out.end(), t->msg4.begin(), t->msg4.end());
    }
    return out;
}

} // namespace velmora::texts
