#include "serial/port_kind.hpp"

#include "serial/port.hpp"
#include "serial/port_list.hpp"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::serial {

namespace {

using namespace std::chrono_literals;

// The operating system's serial devices: any name at all, opened by the system's own calls.
class SystemPortKind final : public PortKind {
  public:
    std::string_view id() const override { return "system"; }
    bool takes(std::string_view) const override { return true; }
    bool present(const std::string& name) const override { return system_port_present(name); }
    // The system's open does not block (O_NONBLOCK on POSIX, no waiting on Windows), so
    // there is nothing for a cancel to cut short.
    Result<std::unique_ptr<PortBackend>> open(const std::string& name, const PortSettings& settings,
                                              std::chrono::milliseconds read_timeout,
                                              const CancelToken&) const override {
        return open_system_port(name, settings, read_timeout);
    }
};

struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<const PortKind>> kinds; // oldest first
};

Registry& registry() {
    static Registry r;
    return r;
}

} // namespace

bool CancelToken::wait_for(std::chrono::milliseconds limit) const {
    if (!go_on_) {
        std::this_thread::sleep_for(limit);
        return false;
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (cancelled()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return false;
        // The wake is only notified together with the flag; a notification left from an
        // earlier cancel that has been dealt with must not make this spin, so the wait is
        // taken in short steps once the wake is found notified without a cancel.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now);
        if (PortBackend::wait_for_wakes(*wake_, nullptr, std::min(left, 50ms)) != 0 && !cancelled())
            std::this_thread::sleep_for(std::min(left, 5ms));
    }
}

void register_port_kind(std::shared_ptr<const PortKind> kind) {
    if (!kind) return;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const std::string_view id = kind->id();
    std::erase_if(r.kinds, [&](const auto& k) { return k->id() == id; });
    r.kinds.push_back(std::move(kind));
}

void unregister_port_kind(std::string_view id) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.kinds, [&](const auto& k) { return k->id() == id; });
}

std::shared_ptr<const PortKind> port_kind_for(std::string_view name) {
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        for (auto it = r.kinds.rbegin(); it != r.kinds.rend(); ++it)
            if ((*it)->takes(name)) return *it;
    }
    return system_port_kind();
}

std::shared_ptr<const PortKind> system_port_kind() {
    static const std::shared_ptr<const PortKind> kind = std::make_shared<SystemPortKind>();
    return kind;
}

} // namespace velmora::serial
