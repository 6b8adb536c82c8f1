// The application state: every session, in tab order, and which one is shown.
#pragma once

#include <memory>
#include <vector>

#include "config/schema.hpp"
#include "config/store.hpp"
#include "session/session.hpp"

namespace velmora::session {

struct AppState {
    AppState() = default;
    AppState(AppState&&) = default;
    AppState& operator=(AppState&&) = default;
    // Drops the sessions in tab order, each waiting for its worker to end.
    ~AppState();
    // Never empty while frames run. Sessions are held by pointer so a tab can be removed
    // without moving the others (each owns a worker thread).
    std::vector<std::unique_ptr<Session>> sessions;
    size_t active = 0;
    // Clock, port listing and the recent network names for every session made here (tests
    // hand in their own).
    SessionContext context = default_context();

    // Where the configuration is loaded from and saved to.
    config::ConfigStore store;

    // Start-up: loads the configuration through `store` (never fails: an unusable file gives
    // the default) and builds the state from it.
    static AppState start(config::ConfigStore store = config::ConfigStore{},
                          const SessionContext& ctx = default_context());
    // Saves the current configuration: the path written, or the error text.
    config::SaveResult save();
    // "保存配置": saves and reports the outcome in the active session's status line.
    void save_and_report();

    // Builds the state from a loaded configuration: one session per saved one, in order, or
    // a single new session when there is none; `active` reduced to the last position.
    static AppState from_config(const config::AppConfig& cfg,
                                const SessionContext& ctx = default_context());
    // The stored form: every session in tab order and `active` as it stands.
    config::AppConfig to_config() const;

    Session& active_session() { return *sessions[active]; }

    // "＋ 新增": a new session for the next position, made active at once.
    void add_session();
    // "关闭当前": removes the active session (never the last one) and waits for its worker;
    // the session that followed it becomes active, or the new last one.
    void close_active();
    // True when any session's worker has queued events not yet taken.
    bool events_waiting() const {
        for (const auto& s : sessions)
            if (s->events_waiting()) return true;
        return false;
    }
    void clamp_active() {
        if (!sessions.empty() && active >= sessions.size()) active = sessions.size() - 1;
    }
};

} // namespace velmora::session
