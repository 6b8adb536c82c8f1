// A session's one-line status: the last outcome reported to the user, and whether it reports
// a failure (drawn in the error colour). Every feature reports here; the status line always
// shows only the most recent report, so a successful send leaves an earlier error standing.
#pragma once

#include <string>
#include <utility>

#include "texts/texts.hpp"

namespace velmora::session {

class StatusLine {
  public:
    const std::string& text() const { return text_; }
    bool error() const { return error_; }
    // The system's own words behind the text, when the text gives the user's instead (shown
    // on demand); empty for most reports.
    const std::string& detail() const { return detail_; }

    void set(std::string text, bool error, std::string detail = {}) {
        text_ = std::move(text);
        error_ = error;
        detail_ = std::move(detail);
    }
    // Marks the text that stands as a failure without replacing it.
    void mark_error() { error_ = true; }

  private:
    std::string text_{texts::text(texts::Msg::Ready)};
    bool error_ = false;
    std::string detail_;
};

} // namespace velmora::session
