// The recording program a test kills with SIGKILL: a session on no port records to argv[1]
// every line it is handed, one every two milliseconds, served as the frame loop serves it;
// after each line the count handed so far goes to argv[2] (ten digits at its start).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "session/session.hpp"

using namespace velmora::session;

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    Session s(0, SessionContext{&steady_clock(), [] { return std::vector<std::string>{}; }});
    if (!s.start_recording(argv[1], RecordMode::Entries)) return 3;
    const int progress = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (progress < 0) return 4;
    for (int i = 0;; ++i) {
        const std::string line = "n " + std::to_string(i) + "\n";
        s.on_received({reinterpret_cast<const uint8_t*>(line.data()), line.size()});
        char count[16];
        std::snprintf(count, sizeof count, "%010d", i + 1);
        if (::pwrite(progress, count, 10, 0) != 10) return 5;
        s.service();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
