/*
 * Keeps a bounded list of network port names without duplicates: note() moves a name to the front,
 * add_last() only fills free places at the back.
 */
#include "session/recent_ports.hpp"

#include <algorithm>

#include "serial/net_name.hpp"

namespace velmora::session {

namespace {

bool worth_keeping(std::string_view name) {
    return serial::parse_network_name(name).ok();
}

} // namespace

void RecentPorts::note(std::string_view name) {
    if (!worth_keeping(name)) return;
    // Erased first, so a repeated name moves up instead of appearing twice.
    std::erase(names_, name);
    names_.insert(names_.begin(), std::string(name));
    if (names_.size() > capacity) names_.resize(capacity);
}

void RecentPorts::add_last(std::string_view name) {
    if (!worth_keeping(name) || names_.size() >= capacity) return;
    if (std::find(names_.begin(), names_.end(), name) != names_.end()) return;
    names_.emplace_back(name);
}

} // namespace velmora::session
