#include "base/background_writer.hpp"

#include <system_error>
#include <utility>

namespace velmora::base {

BackgroundWriter::BackgroundWriter(size_t queue_limit, std::function<void()> on_failure)
    : queue_limit_(queue_limit), on_failure_(std::move(on_failure)) {}

BackgroundWriter::~BackgroundWriter() {
    (void)finish();
}

WriteFailure BackgroundWriter::start(const std::filesystem::path& path, bool append) {
    if (running()) (void)finish();
    if (auto failed = append ? file_.open_to_append(path) : file_.open(path)) return failed;
    {
        std::lock_guard lock(mutex_);
        queue_.clear();
        stop_ = false;
        error_.reset();
    }
    failed_ = false;
    done_ = false;
    written_ = 0;
    dropped_ = 0;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        (void)file_.close();
        return std::string(e.what());
    }
    return std::nullopt;
}

bool BackgroundWriter::submit(std::string&& piece) {
    if (piece.empty()) return true;
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (!running() || stop_ || failed_.load(std::memory_order_relaxed) ||
            queue_.size() + piece.size() > queue_limit_) {
            dropped_.fetch_add(piece.size(), std::memory_order_relaxed);
            return false;
        }
        wake = queue_.empty();
        if (wake)
            queue_.swap(piece); // the common case: no copy
        else
            queue_ += piece;
    }
    if (wake) wake_.notify_one();
    return true;
}

std::optional<std::string> BackgroundWriter::failure() const {
    if (!failed_.load(std::memory_order_acquire)) return std::nullopt;
    std::lock_guard lock(mutex_);
    return error_;
}

void BackgroundWriter::request_finish() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
}

BackgroundWriter::Outcome BackgroundWriter::finish() {
    if (!running()) return {};
    request_finish();
    thread_.join();
    Outcome outcome{written(), dropped(), std::nullopt};
    std::lock_guard lock(mutex_);
    outcome.error = error_;
    return outcome;
}

// Takes the whole queue at each turn, so the producer's next pieces go into a fresh buffer
// while this one is written; every batch is handed to the system before the next is taken.
void BackgroundWriter::run() {
    std::string batch;
    for (;;) {
        bool stopping;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            batch.clear();
            batch.swap(queue_);
            stopping = stop_;
        }
        if (!batch.empty()) {
            WriteFailure failed = file_.append(batch);
            if (!failed) failed = file_.flush();
            if (failed) {
                {
                    std::lock_guard lock(mutex_);
                    error_ = std::move(failed);
                    dropped_.fetch_add(batch.size() + queue_.size(), std::memory_order_relaxed);
                    queue_.clear();
                }
                failed_.store(true, std::memory_order_release);
                (void)file_.close();
                done_.store(true, std::memory_order_release);
                if (on_failure_) on_failure_();
                return;
            }
            written_.fetch_add(batch.size(), std::memory_order_relaxed);
            // A large batch keeps its buffer for the next turn only while it is modest.
            if (batch.capacity() > (size_t{4} << 20)) std::string().swap(batch);
        }
        if (stopping) {
            std::lock_guard lock(mutex_);
            if (!queue_.empty()) continue; // what came with the stop is written too
            break;
        }
    }
    if (auto failed = file_.close()) {
        std::lock_guard lock(mutex_);
        error_ = std::move(failed);
        failed_.store(true, std::memory_order_release);
    }
    done_.store(true, std::memory_order_release);
}

} // namespace velmora::base
