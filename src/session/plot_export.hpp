// "导出CSV...": the plot's points written to a CSV file on a thread of its own, so that a
// slow disk never holds up a frame. The caller hands over a copy of the channels (the points
// as they are at the click) and later collects the outcome; at most one export runs at a
// time. Owned and called by one thread (the user-interface thread).
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plot/series.hpp"

namespace velmora::session {

class PlotExport {
  public:
    struct Outcome {
        std::filesystem::path path;
        std::size_t rows = 0;             // rows below the header
        std::optional<std::string> error; // the system's reason when the file failed
    };

    PlotExport() = default;
    // Waits for an export still running (it only writes a file).
    ~PlotExport();
    PlotExport(const PlotExport&) = delete;
    PlotExport& operator=(const PlotExport&) = delete;

    // Starts writing `channels` to `path` (created or replaced). False, and nothing started,
    // while another export runs or when the system gives no thread. Never blocks.
    bool start(std::vector<plot::Channel> channels, std::filesystem::path path);
    // True from start() until the outcome has been taken.
    bool running() const { return thread_.joinable(); }
    // The outcome of the export once it has finished, one time; nothing before. Never blocks.
    std::optional<Outcome> take_outcome();

  private:
    std::thread thread_;
    std::atomic<bool> finished_{false};
    Outcome outcome_; // written by the thread before `finished_`, read after it
};

} // namespace velmora::session
