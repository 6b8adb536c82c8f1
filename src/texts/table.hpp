// How a language's table is written and checked; for texts.cpp and the tables only.
//
// A table lists its messages as {name, text} pairs in any order; place() puts them in order
// at compile time and refuses to compile a table that gives one twice or gives one a
// different number of "{}" than its enum says. The Chinese table, the program's own, must
// also give every message; a translation may leave some out (they show in Chinese, and the
// texts tests name them).
#pragma once

#include "texts/texts.hpp"

#include <array>
#include <cstddef>
#include <string_view>

namespace velmora::texts::detail {

template <class Id> inline constexpr std::size_t count_of = static_cast<std::size_t>(Id::Count);

template <class Id> struct Entry {
    Id id;
    std::string_view text;
};

// The "{}" in `text`.
constexpr std::size_t placeholders(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t at = text.find("{}"); at != std::string_view::npos;
         at = text.find("{}", at + 2))
        ++n;
    return n;
}

template <class Id> using Texts = std::array<std::string_view, count_of<Id>>;

enum class Completeness {
    Whole,   // every name of the enum has its text
    Partial, // a translation: names without a text stay empty
};

// Throwing in a constant expression stops the compilation there, naming the broken rule.
template <class Id, std::size_t N>
consteval Texts<Id> place(const Entry<Id> (&entries)[N], std::size_t arguments,
                          Completeness completeness = Completeness::Whole) {
    Texts<Id> out{};
    for (const Entry<Id>& e : entries) {
        const auto i = static_cast<std::size_t>(e.id);
        if (i >= out.size()) throw "a message name out of its enum";
        if (!out[i].empty()) throw "a message given twice";
        if (e.text.empty()) throw "a message without text";
        if (placeholders(e.text) != arguments) throw "a message with the wrong number of {}";
        out[i] = e.text;
    }
    if (completeness == Completeness::Whole)
        for (std::string_view t : out)
            if (t.empty()) throw "a message missing from the table";
    return out;
}

struct Table {
    Texts<Msg> msg;
    Texts<Msg1> msg1;
    Texts<Msg2> msg2;
    Texts<Msg4> msg4;
    Texts<Label> label;
};

// The tables, one per language, each in a file of its own (chinese.cpp, english.cpp).
const Table& chinese();
const Table& english();

} // namespace velmora::texts::detail
