#include "session/app_state.hpp"

#include "texts/texts.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::session {

void AppState::set_language(config::UiLanguage chosen) {
    language = chosen;
    texts::set_language(chosen == config::UiLanguage::English ? texts::Language::English
                                                              : texts::Language::Chinese);
}

namespace {

// The machine's ports, listed once for all the sessions restored together: each session lists
// them at its creation, and a configuration of thousands of sessions would otherwise list them
// thousands of times before the first frame. Once restoring is over (`on` cleared), every call
// lists afresh again ("刷新").
struct RestoreListing {
    bool on = true;
    std::optional<std::vector<std::string>> ports, aliases;
};

using Lister = std::function<std::vector<std::string>()>;

Lister listed_once(const Lister& real, std::shared_ptr<RestoreListing> cache,
                   std::optional<std::vector<std::string>> RestoreListing::*slot) {
    if (!real) return real;
    return [real, cache = std::move(cache), slot] {
        if (!cache->on) return real();
        auto& kept = (*cache).*slot;
        if (!kept) kept = real();
        return *kept;
    };
}

} // namespace

AppState AppState::from_config(const config::AppConfig& cfg, const SessionContext& ctx) {
    AppState app;
    app.context = ctx;
    // Before the sessions, whose first texts ("就绪", a title "串口 1") are in it.
    app.set_language(cfg.language);
    // One list of recent network names for every session, begun with those the saved
    // sessions are on.
    if (!app.context.recent_ports) app.context.recent_ports = std::make_shared<RecentPorts>();
    for (const auto& saved : cfg.sessions)
        if (saved.port) app.context.recent_ports->add_last(*saved.port);
    auto cache = std::make_shared<RestoreListing>();
    SessionContext restoring = app.context;
    restoring.list_ports = listed_once(app.context.list_ports, cache, &RestoreListing::ports);
    restoring.list_port_aliases =
        listed_once(app.context.list_port_aliases, cache, &RestoreListing::aliases);
    app.sessions.reserve(cfg.sessions.size());
    for (size_t i = 0; i < cfg.sessions.size(); ++i)
        app.sessions.push_back(std::make_unique<Session>(i, cfg.sessions[i], restoring));
    cache->on = false;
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
    // A file that is there and cannot be used is not silently put aside: the status line says
    // why the sessions are the default ones and that the file stays as it is.
    if (auto notice = store.startup_notice()) app.active_session().set_status(*notice, true);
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

Session& AppState::use_port(const std::string& port) {
    for (size_t i = 0; i < sessions.size(); ++i)
        if (sessions[i]->settings.port == port) {
            active = i;
            return *sessions[i];
        }
    config::SessionConfig fresh;
    fresh.port = port;
    active = sessions.size();
    sessions.push_back(std::make_unique<Session>(active, fresh, context));
    return *sessions.back();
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
    cfg.language = language;
    return cfg;
}

} // namespace velmora::session
