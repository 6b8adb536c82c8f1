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
    // The interface's language ("界面语言"), saved as `language`; every text drawn from now on
    // is in it (texts::set_language). Chinese unless the configuration says otherwise.
    config::UiLanguage language = config::UiLanguage::Chinese;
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

    // "界面语言": the language of every text drawn from now on (the panels are drawn in it at
    // once; log entries and status lines already written keep theirs).
    void set_language(config::UiLanguage chosen);

    // Builds the state from a loaded configuration: one session per saved one, in order, or
    // a single new session when there is none; `active` reduced to the last position; the
    // saved language chosen.
    static AppState from_config(const config::AppConfig& cfg,
                                const SessionContext& ctx = default_context());
    // The stored form: every session in tab order and `active` as it stands.
    config::AppConfig to_config() const;

    Session& active_session() { return *sessions[active]; }

    // "＋ 新增": a new session for the next position, made active at once.
    void add_session();
    // The session on `port` for a start-up that asks for it: the first session in tab order
    // whose port is exactly `port`, else a new one appended for the next position, titled
    // `port`, with every other setting at its value for a new session. Made active either way.
    Session& use_port(const std::string& port);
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
