// Waiting for the program's window on a virtual display, for the tests that drive the real
// executable. A loaded machine (two cores shared by a whole test run) can take several
// seconds to start a program, so the wait is long; it ends as soon as the window is there.
// When it is not, the message says whether the program still runs and what the display holds.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "test_support.hpp"

namespace velmora::test {

// The id of the window titled Velmora串口工具 on `display` (":N"), or "" after `limit`, with
// `seen` then saying what was found instead.
inline std::string wait_for_window(const std::string& display, Child& program, const TempDir& home,
                                   std::string& seen,
                                   std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::string id;
    const bool found = wait_until(
        [&] {
            if (!program.running()) return true; // no window will come
            auto [rc, out] = run_capture(
                {"env", "DISPLAY=" + display, VELMORA_X11_PROBE, "find", "Velmora串口工具"}, home);
            if (rc == 0) id = out.substr(0, out.find('\n'));
            return rc == 0;
        },
        limit);
    if (found && !id.empty()) return id;
    if (!program.running()) {
        seen = "the program ended before its window appeared, exit status " +
               std::to_string(program.wait(std::chrono::milliseconds(0))) + " (-1: a signal)";
    } else {
        auto [rc, tree] = run_capture({"xwininfo", "-display", display, "-root", "-tree"}, home);
        seen = "no window titled Velmora串口工具 after " + std::to_string(limit.count()) +
               " ms; the program still runs; the display's windows (xwininfo " +
               std::to_string(rc) + "):\n" + tree.substr(0, 4000);
    }
    return {};
}

// Takes a picture of the window `id` on `display` into `file` (ImageMagick's import, in place
// of an older picture there); whether it did.
inline bool take_picture(const std::string& display, const std::string& id,
                         const std::filesystem::path& file, const TempDir& home) {
    std::filesystem::remove(file);
    return run_capture({"import", "-display", display, "-window", id, file.string()}, home).first ==
           0;
}

// Moves the pointer to `x`, `y` in the window `id` on `display` and clicks the left button
// there (xdotool); whether it did.
inline bool click_in_window(const std::string& display, const std::string& id, int x, int y,
                            const TempDir& home) {
    return run_capture({"env", "DISPLAY=" + display, "xdotool", "mousemove", "--window", id,
                        std::to_string(x), std::to_string(y), "click", "1"},
                       home)
               .first == 0;
}

} // namespace velmora::test
