/*
 * Looks up the user-visible texts and fills in their arguments. A single process-wide language
 * value selects a table; the lookups that take a language bypass it, so they neither read nor
 * change the current choice. Both routes end in the same lookup, which falls back to Chinese entry
 * by entry, and the formatting calls then pass the pattern found to one substitution loop. The
 * listing functions walk whole tables instead.
 */
#include "texts/texts.hpp"

#include "texts/table.hpp"

#include <atomic>
#include <initializer_list>
#include <span>

namespace velmora::texts {

namespace {

// Relaxed ordering is enough on this atomic because no other data is published through it: a
// reader needs only a whole value, old or new.
std::atomic<Language> chosen{Language::Chinese};

// A value outside the enum also reaches the Chinese return after the switch, so a reference always
// comes back.
const detail::Table& table_of(Language language) {
    switch (language) {
    case Language::Chinese:
        break;
    case Language::English:
        return detail::english();
    }
    return detail::chinese();
}

const detail::Table& table() {
    return table_of(chosen.load(std::memory_order_relaxed));
}

// `text` with each "{}" replaced by the next of `args`; the tables guarantee that there are
// as many as the text has.
std::string fill(std::string_view text, std::initializer_list<std::string_view> args) {
    std::string out;
    // An upper bound, since the "{}" are counted too: "{}: {}" with "COM3" and "busy" reserves 6 +
    // 4 + 4 = 14 for a 10-byte result. One reservation then covers all the appends.
    std::size_t size = text.size();
    for (std::string_view a : args) size += a.size();
    out.reserve(size);
    const std::string_view* next = args.begin();
    for (std::size_t at = 0;;) {
        const std::size_t hole = text.find("{}", at);
        // When the arguments run out first, the rest is copied with its "{}" intact, and `next` is
        // never read past the end.
        if (hole == std::string_view::npos || next == args.end()) {
            out.append(text.substr(at));
            return out;
        }
        out.append(text.substr(at, hole - at));
        out.append(*next++);
        // The search resumes in the pattern, not in the output, so a "{}" inside an argument stays
        // literal. In "{}: {}" the holes are at 0 and 4, and `at` goes 0, 2, 6; substr(6) is then
        // validly empty.
        at = hole + 2;
    }
}

// The text of `id` in `table`, or the Chinese one where a translation has none yet.
template <class Id>
std::string_view of(const detail::Texts<Id> detail::Table::*texts, const detail::Table& table,
                    Id id) {
    // The index is unchecked, so `id` must be a real message and not Count.
    const std::string_view t = (table.*texts)[static_cast<std::size_t>(id)];
    return t.empty() ? (detail::chinese().*texts)[static_cast<std::size_t>(id)] : t;
}

// Texts is deduced from the member pointer because each enum's array can have its own length.
template <class Texts>
void add_missing(std::vector<std::string_view>& out, const Texts detail::Table::*texts,
                 const detail::Table& table) {
    for (std::size_t i = 0; i < (table.*texts).size(); ++i)
        if ((table.*texts)[i].empty()) out.push_back((detail::chinese().*texts)[i]);
}

} // namespace

void set_language(Language language) {
    chosen.store(language, std::memory_order_relaxed);
}

Language language() {
    return chosen.load(std::memory_order_relaxed);
}

std::string_view text(Msg message) {
    return of(&detail::Table::msg, table(), message);
}

std::string_view text(Label label) {
    return of(&detail::Table::label, table(), label);
}

std::string_view text_in(Language language, Label label) {
    return of(&detail::Table::label, table_of(language), label);
}

std::string_view text_in(Language language, Msg message) {
    return of(&detail::Table::msg, table_of(language), message);
}

std::string_view pattern_in(Language language, Msg1 message) {
    return of(&detail::Table::msg1, table_of(language), message);
}

std::string format_in(Language language, Msg1 message, std::string_view a) {
    return fill(of(&detail::Table::msg1, table_of(language), message), {a});
}

std::string format(Msg1 message, std::string_view a) {
    return fill(of(&detail::Table::msg1, table(), message), {a});
}

std::string format(Msg2 message, std::string_view a, std::string_view b) {
    return fill(of(&detail::Table::msg2, table(), message), {a, b});
}

std::string format(Msg4 message, std::string_view a, std::string_view b, std::string_view c,
                   std::string_view d) {
    return fill(of(&detail::Table::msg4, table(), message), {a, b, c, d});
}

std::vector<std::string_view> all_messages() {
    std::vector<std::string_view> out;
    for (const Language language : all_languages) {
        const std::vector<std::string_view> texts = table_texts(language);
        out.insert(out.end(), texts.begin(), texts.end());
    }
    return out;
}

std::vector<std::string_view> table_texts(Language language) {
    std::vector<std::string_view> out;
    const detail::Table& t = table_of(language);
    // Spans give the arrays, whose lengths differ, one common type to loop over.
    for (const auto& texts :
         {std::span<const std::string_view>(t.msg), std::span<const std::string_view>(t.msg1),
          std::span<const std::string_view>(t.msg2), std::span<const std::string_view>(t.msg4),
          std::span<const std::string_view>(t.label)})
        for (std::string_view text : texts)
            if (!text.empty()) out.push_back(text);
    return out;
}

std::vector<std::string_view> untranslated(Language language) {
    std::vector<std::string_view> out;
    const detail::Table& t = table_of(language);
    add_missing(out, &detail::Table::msg, t);
    add_missing(out, &detail::Table::msg1, t);
    add_missing(out, &detail::Table::msg2, t);
    add_missing(out, &detail::Table::msg4, t);
    add_missing(out, &detail::Table::label, t);
    return out;
}

} // namespace velmora::texts
