// How a caller cuts short an open that waits (a network connect, a server waiting for its
// client): it clears `proceed`, then notifies `wake`. The open notices at once and gives up
// with a failure; the caller, who cleared the flag, knows that failure for what it is. The
// open runs on the thread that owns the wake and clears a notification that came for anything
// else.
#pragma once

#include <atomic>

namespace velmora::serial {

class ReadWake;

struct OpenCancel {
    ReadWake* wake = nullptr;                   // notified when there is something to look at
    const std::atomic<bool>* proceed = nullptr; // false: give up
    bool cancelled() const { return proceed && !proceed->load(); }
};

} // namespace velmora::serial
