#include "base/file_writer.hpp"

#include "base/system_text.hpp"

#include <cerrno>

namespace velmora::base {

namespace {

// The stream library leaves errno as the failed call set it; where it set none, the likely
// reason stands in.
std::string reason(int fallback) {
    return errno_text(errno != 0 ? errno : fallback);
}

} // namespace

FileWriter::~FileWriter() {
    (void)close();
}

WriteFailure FileWriter::open(const std::filesystem::path& path) {
    (void)close();
    errno = 0;
    out_.clear();
    out_.open(path, std::ios::binary | std::ios::trunc);
    if (!out_) {
        out_ = std::ofstream();
        return reason(EACCES);
    }
    return std::nullopt;
}

WriteFailure FileWriter::open_to_append(const std::filesystem::path& path) {
    (void)close();
    errno = 0;
    out_.clear();
    out_.open(path, std::ios::binary | std::ios::app);
    if (!out_) {
        out_ = std::ofstream();
        return reason(EACCES);
    }
    return std::nullopt;
}

WriteFailure FileWriter::flush() {
    if (!out_.is_open()) return errno_text(EBADF);
    errno = 0;
    out_.flush();
    if (!out_) {
        std::string why = reason(EIO);
        out_.close();
        return why;
    }
    return std::nullopt;
}

WriteFailure FileWriter::append(std::string_view bytes) {
    if (!out_.is_open()) return errno_text(EBADF);
    errno = 0;
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out_) {
        std::string why = reason(EIO);
        out_.close();
        return why;
    }
    return std::nullopt;
}

WriteFailure FileWriter::append(std::span<const uint8_t> bytes) {
    return append(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

WriteFailure FileWriter::close() {
    if (!out_.is_open()) return std::nullopt;
    errno = 0;
    out_.close();
    if (!out_) return reason(EIO);
    return std::nullopt;
}

WriteFailure write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
    FileWriter writer;
    if (auto failed = writer.open(path)) return failed;
    if (auto failed = writer.append(bytes)) return failed;
    return writer.close();
}

WriteFailure write_whole_file(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    return write_whole_file(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace velmora::base
