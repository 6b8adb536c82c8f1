// What the user is told when the program cannot open its window: a message window (Windows:
// a message box; Linux: a GTK message dialog, when a display is there), and standard error in
// any case, as "Error: " and the reasons. The message says in Chinese and English what failed,
// what the program needs and the system's own words.
#pragma once

#include <string>
#include <vector>

namespace velmora::app {

// The whole message: the two-language explanation, then each of `reasons` (one per renderer
// tried, in the system's words) on a line of its own.
std::string startup_failure_text(const std::vector<std::string>& reasons);

// Writes "Error: " and the reasons to standard error and shows startup_failure_text() in a
// message window, which it closes before it returns (blocks until the user has read it).
// `window_system` false: the window system itself could not be reached, so no window is
// tried where that needs it. GUI thread (the process's main thread).
void report_startup_failure(const std::vector<std::string>& reasons, bool window_system = true);

} // namespace velmora::app
