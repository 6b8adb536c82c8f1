// A worker seen from the session's side, for the worker tests: the link that takes commands
// and every event drained from it so far, in order, with the lookups the tests share.
#pragma once

#include "serial/worker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velmora::serial {

class WorkerEvents : public testing::Test {
  protected:
    void drain() {
        while (auto e = link_.try_next_event()) events_.push_back(std::move(*e));
    }
    // The latest event of type E drained so far, or nullptr.
    template <class E> const E* last() const {
        for (auto it = events_.rbegin(); it != events_.rend(); ++it)
            if (auto* e = std::get_if<E>(&*it)) return e;
        return nullptr;
    }
    template <class E> size_t count() const {
        return static_cast<size_t>(std::count_if(
            events_.begin(), events_.end(), [](auto& e) { return std::holds_alternative<E>(e); }));
    }
    // The port data of all the events so far, joined.
    std::string received() const {
        std::string out;
        for (auto& e : events_)
            if (auto* d = std::get_if<PortDataEvent>(&e))
                out.append(d->bytes.begin(), d->bytes.end());
        return out;
    }
    std::vector<std::string> error_texts() const {
        std::vector<std::string> out;
        for (auto& e : events_)
            if (auto* err = std::get_if<ErrorEvent>(&e)) out.push_back(err->text());
        return out;
    }
    // The error texts, each followed by a line break.
    std::string errors() const {
        std::string out;
        for (const auto& text : error_texts()) out += text + "\n";
        return out;
    }

    WorkerLink link_;
    std::vector<WorkerEvent> events_;
};

} // namespace velmora::serial
