// Sessions for tests that play the device on a real port: header-only, for the test programs
// that link the session library.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "session/session.hpp"
#include "test_support.hpp"

namespace velmora::test {

// A session whose port listing holds only `port`, so it is created on that port.
inline std::unique_ptr<session::Session> session_on(const std::string& port,
                                                    const session::Clock& clock) {
    return std::make_unique<session::Session>(
        0, session::SessionContext{&clock, [port] { return std::vector<std::string>{port}; }});
}

// Opens the session's port and applies its events until the worker reports it open; false
// when it does not open in time (the session's status says why).
inline bool open_and_wait(session::Session& s) {
    s.open_or_close();
    return wait_until([&] {
        s.drain_events();
        return s.is_open();
    });
}

// Puts `text` into the send history the way the user does, by sending it: the session counts
// as open for the send (its worker holds no port and drops the write) and closed again. Both
// events are applied as the event pump applies them; the time base stays.
inline void remember_sent(session::Session& s, const std::string& text) {
    s.apply(serial::OpenedEvent{s.time_base()});
    s.sender().send_and_remember(text, false);
    s.apply(serial::ClosedEvent{});
}

} // namespace velmora::test
