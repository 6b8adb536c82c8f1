#include "session/app_state.hpp"

#include "texts/texts.hpp"

namespace velmora::session {

AppState AppState::from_config(const config::AppConfig& cfg, const SessionContext& ctx) {
    AppState app;
    app.context = ctx;
    // One list of recent network names for every session, begun with those the saved
    // sessions are on.
    if (!app.context.recent_ports) app.context.recent_ports = std::make_shared<RecentPorts>();
    for (const auto& saved : cfg.sessions)
        if (saved.port) app.context.recent_ports->add_last(*saved.port);
    for (size_t i = 0; i < cfg.sessions.size(); ++i)
        app.sessions.push_back(std::make_unique<Session>(i, cfg.sessions[i], app.context));
    if (app.sessions.empty()) app.sessions.push_back(std::make_unique<Session>(0, app.context));
    app.active = cfg.active;
    app.clamp_active();
    return app;
}

AppState::~AppState() {
    for (auto& s : sessions) s.reset();
}

AppState AppState::start(config::ConfigStore store, const SessionContext& ctx) {
    config::AppConfig cfg = store.load_config();
    AppState app = from_config(cfg, ctx);
    app.store = std::move(store);
    return app;
}

config::SaveResult AppState::save() {
    return store.save_config(to_config());
}

void AppState::save_and_report() {
    auto result = save();
    clamp_active();
    if (result.ok())
        active_session().set_status(texts::format(texts::Msg1::ConfigSaved, *result.path), false);
    else
        active_session().set_status(texts::format(texts::Msg1::ConfigSaveFailed, result.error),
                                    true);
}

void AppState::add_session() {
    size_t n = sessions.size();
    sessions.push_back(std::make_unique<Session>(n, context));
    active = n;
}

void AppState::close_active() {
    if (sessions.size() < 2) return;
    clamp_active();
    // Dropping the session stops its worker before the frame goes on.
    sessions.erase(sessions.begin() + static_cast<std::ptrdiff_t>(active));
    clamp_active();
}

config::AppConfig AppState::to_config() const {
    config::AppConfig cfg;
    for (const auto& s : sessions) cfg.sessions.push_back(s->to_config());
    cfg.active = active;
    return cfg;
}

} // namespace velmora::session
