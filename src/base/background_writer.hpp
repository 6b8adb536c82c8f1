// A file appended to by a thread of its own, so that a slow or stalled disk never holds up
// the thread that produces the data (a recording of a session's log). The producer hands
// over pieces; the writer thread writes each batch and hands it to the system at once, so
// what was handed over survives the program being killed. The queue between them is bounded:
// a piece that does not fit is dropped and counted, never waited for.
//
// A failure (a full disk, a removed folder, a file that can no longer be written) stops the
// writing; what was written stays in the file, what comes after is dropped. Owned and
// called by one thread; the writer thread is its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/file_writer.hpp"

namespace velmora::base {

class BackgroundWriter {
  public:
    // How much may wait for the disk before pieces are dropped.
    static constexpr size_t default_queue_limit = size_t{16} << 20;

    struct Outcome {
        uint64_t written = 0;             // bytes in the file from this writer
        uint64_t dropped = 0;             // bytes handed over that never reached the file
        std::optional<std::string> error; // the system's reason when writing failed
    };

    // `on_failure` is called on the writer thread once, right after a write failed (the
    // owner's wake). It must not block.
    explicit BackgroundWriter(size_t queue_limit = default_queue_limit,
                              std::function<void()> on_failure = nullptr);
    // finish(), its outcome unseen.
    ~BackgroundWriter();
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // Opens `path` (created or emptied; with `append`, written after its end) on the calling
    // thread and starts the writer thread. The system's reason when the file cannot be
    // opened or no thread is to be had; nothing is started then.
    [[nodiscard]] WriteFailure start(const std::filesystem::path& path, bool append);
    bool running() const { return thread_.joinable(); }

    // Queues `piece` for the file (moved from). False, and the piece counted as dropped,
    // when the queue is full or writing has failed. Never blocks on the disk.
    bool submit(std::string&& piece);

    // Bytes in the file so far, and bytes dropped so far (any thread).
    uint64_t written() const { return written_.load(std::memory_order_relaxed); }
    uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
    // The reason once a write has failed; nothing before.
    std::optional<std::string> failure() const;

    // Asks the writer thread to write what is queued, close the file and end (never blocks).
    void request_finish();
    // True once the writer thread has ended after request_finish() (or failed).
    bool finished() const { return done_.load(std::memory_order_acquire); }
    // Writes what is queued, closes the file and ends the writer thread; blocks until it has.
    // The outcome of the whole writing. Nothing to do when not running.
    Outcome finish();

  private:
    void run();

    const size_t queue_limit_;
    std::function<void()> on_failure_;
    FileWriter file_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::string queue_;                // guarded by mutex_
    bool stop_ = false;                // guarded by mutex_
    std::optional<std::string> error_; // guarded by mutex_
    std::atomic<bool> failed_{false};
    std::atomic<bool> done_{false};
    std::atomic<uint64_t> written_{0};
    std::atomic<uint64_t> dropped_{0};
};

} // namespace velmora::base
