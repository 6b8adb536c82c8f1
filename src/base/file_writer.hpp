// Writing files the user chose (a saved log, a received file, a recording): the whole of it
// at once, or piece by piece as it comes. Failures come back as the system's own text
// (errno_text), never as exceptions. Blocks for the file system's calls only; one thread per
// writer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora::base {

// Nothing on success, the system's reason otherwise.
using WriteFailure = std::optional<std::string>;

// A file written from its start, piece by piece. The file is created, or its old content
// replaced, by open(); what append() is given goes after what was written before. A failure
// leaves the writer closed; what was written so far stays in the file.
class FileWriter {
  public:
    FileWriter() = default;
    FileWriter(FileWriter&&) noexcept = default;
    FileWriter& operator=(FileWriter&&) noexcept = default;
    ~FileWriter(); // close(), its outcome unseen

    [[nodiscard]] WriteFailure open(const std::filesystem::path& path);
    // Opens `path` to write after its end, creating it when it is not there.
    [[nodiscard]] WriteFailure open_to_append(const std::filesystem::path& path);
    [[nodiscard]] WriteFailure append(std::string_view bytes);
    [[nodiscard]] WriteFailure append(std::span<const uint8_t> bytes);
    // Hands what was appended so far to the system (it survives the program being killed).
    [[nodiscard]] WriteFailure flush();
    // Hands everything to the system and closes the file; a failure here (a full disk) is a
    // failure of the whole write. Closing a closed writer does nothing.
    [[nodiscard]] WriteFailure close();

    bool is_open() const { return out_.is_open(); }

  private:
    std::ofstream out_;
};

// Creates `path` or replaces its whole content with `bytes`.
[[nodiscard]] WriteFailure write_whole_file(const std::filesystem::path& path,
                                            std::string_view bytes);
[[nodiscard]] WriteFailure write_whole_file(const std::filesystem::path& path,
                                            std::span<const uint8_t> bytes);

} // namespace velmora::base
