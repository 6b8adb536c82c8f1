/*
 * Gathers a session's entries or raw bytes in memory and passes them in batches to a background
 * writer. add_entry() and add_bytes() fill the buffer, service() hands it over once it is large or
 * old enough, and next_deadline() tells when that will be. The writer exists only while a
 * recording runs, so its pointer doubles as the running flag.
 */
#include "session/recording.hpp"

#include <utility>

#include "base/local_time.hpp"

namespace velmora::session {

std::string recording_file_name(std::string_view port, WallTime at) {
    // A device path by its last part; a network name ("tcp://host:port") keeps its whole.
    if (port.find("://") == std::string_view::npos) {
        const size_t cut = port.find_last_of("/\\");
        // A name that ends in a separator is left whole, as its last part would be empty: "COM1/"
        // becomes "COM1_".
        if (cut != std::string_view::npos && cut + 1 < port.size()) port.remove_prefix(cut + 1);
    }
    std::string name;
    for (char c : port) {
        const auto u = static_cast<unsigned char>(c);
        const bool bad = u < 0x20 || u == 0x7F ||
                         std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
        name += bad ? '_' : c;
    }
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    if (name.empty() || name.find_first_not_of('_') == std::string::npos) name = "serial";
    return name + '_' + base::local_stamp_for_file_name(at) + ".log";
}

Recording::Recording(const Clock& clock, std::function<void()> wake, size_t queue_limit)
    : clock_(clock), wake_(std::move(wake)), queue_limit_(queue_limit) {}

Recording::~Recording() {
    (void)stop();
}

base::WriteFailure Recording::start(const std::filesystem::path& path, RecordMode mode,
                                    bool append) {
    (void)stop();
    auto writer = std::make_unique<base::BackgroundWriter>(queue_limit_, wake_);
    if (auto failed = writer->start(path, append)) return failed;
    // Members change only once the file has opened, so a failed start leaves active() false.
    writer_ = std::move(writer);
    mode_ = mode;
    path_ = path;
    gathered_.clear();
    return std::nullopt;
}

uint64_t Recording::size() const {
    if (!writer_) return 0;
    return writer_->written() + gathered_.size();
}

void Recording::add_entry(const LogEntry& entry) {
    if (!wants_entries()) return;
    // The age counts from the first piece in an empty buffer; later pieces do not postpone the
    // hand-over.
    if (gathered_.empty()) gathered_since_ = clock_.now();
    append_saved_line(gathered_, entry);
}

void Recording::add_bytes(std::span<const uint8_t> bytes) {
    if (!wants_bytes() || bytes.empty()) return;
    if (gathered_.empty()) gathered_since_ = clock_.now();
    gathered_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void Recording::hand_over() {
    if (gathered_.empty()) return;
    std::string piece;
    piece.swap(gathered_);
    (void)writer_->submit(std::move(piece)); // a piece that does not fit is counted there
    // The next buffer starts at a size that fits a usual interval's lines.
    gathered_.reserve(4096);
}

std::optional<Recording::Ended> Recording::stop() {
    if (!writer_) return std::nullopt;
    // Must come before finish(), or the last gathered piece would miss the file.
    hand_over();
    base::BackgroundWriter::Outcome outcome = writer_->finish();
    writer_.reset();
    return Ended{std::exchange(path_, {}), outcome.written, outcome.dropped,
                 std::move(outcome.error)};
}

std::optional<Recording::Ended> Recording::service() {
    if (!writer_) return std::nullopt;
    if (writer_->failure()) {
        // With the buffer empty, stop() submits nothing more to the failed writer.
        gathered_.clear();
        return stop();
    }
    if (!gathered_.empty() && (gathered_.size() >= hand_over_size ||
                               clock_.now() - gathered_since_ >= hand_over_interval))
        hand_over();
    return std::nullopt;
}

std::optional<TimePoint> Recording::next_deadline() const {
    if (!writer_) return std::nullopt;
    // Due at once even with nothing gathered, so that service() runs and reports the failure.
    if (writer_->failure()) return clock_.now();
    if (gathered_.empty()) return std::nullopt;
    if (gathered_.size() >= hand_over_size) return clock_.now();
    return gathered_since_ + hand_over_interval;
}

} // namespace velmora::session
