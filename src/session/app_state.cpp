#include "session/app_state.hpp"

namespace velmora::session {

AppState AppState::from_config(const config::AppConfig& cfg, const SessionContext& ctx) {
    AppState app;
    for (size_t i = 0; i < cfg.sessions.size(); ++i)
        app.sessions.push_back(std::make_unique<Session>(i, cfg.sessions[i], ctx));
    if (app.sessions.empty()) app.sessions.push_back(std::make_unique<Session>(0, ctx));
    app.active = cfg.active;
    app.clamp_active();
    return app;
}

config::AppConfig AppState::to_config() const {
    config::AppConfig cfg;
    for (const auto& s : sessions) cfg.sessions.push_back(s->to_config());
    cfg.active = active;
    return cfg;
}

} // namespace velmora::session
