#include "config/file_ops.hpp"

#include "base/system_text.hpp"
#include "texts/texts.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::config::detail {

namespace {

std::string system_message(int err) {
    return base::errno_text(err);
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Makes the rename itself survive a power cut; a failure here changes nothing visible.
void sync_folder(const std::filesystem::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

std::optional<std::string> get_env(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

FileKind file_kind(const std::filesystem::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? FileKind::Missing : FileKind::Regular;
    return S_ISREG(st.st_mode) ? FileKind::Regular : FileKind::NotRegular;
}

bool read_whole_file(const std::filesystem::path& path, std::string& out, std::size_t max_size,
                     std::string* why) {
    const auto refuse = [&](std::string reason) {
        if (why) *why = std::move(reason);
        return false;
    };
    // Non-blocking, so that a FIFO put in the file's place after the caller looked cannot
    // hold the open (a FIFO without a writer waits for one forever); no controlling terminal
    // from a terminal device either. Either is refused right after the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return refuse(system_message(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return refuse(system_message(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(system_message(EINVAL));
    }
    if (static_cast<uint64_t>(st.st_size) > max_size) {
        ::close(fd);
        return refuse(std::string(texts::text(texts::Msg::ConfigFileTooLarge)));
    }
    out.clear();
    char buf[16384];
    // One byte more than allowed tells a file that grew past the limit while it was read.
    while (out.size() <= max_size) {
        const size_t want = std::min(sizeof buf, max_size + 1 - out.size());
        const ssize_t n = ::read(fd, buf, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return refuse(system_message(err));
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (out.size() > max_size)
        return refuse(std::string(texts::text(texts::Msg::ConfigFileTooLarge)));
    return true;
}

std::optional<std::string> check_replaceable(const std::filesystem::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt; // nothing there to protect
    // Replacing by rename needs only the folder's permission, and root passes every check,
    // so the owner's write bit is honoured explicitly: cleared, it means "keep this file".
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return system_message(EACCES);
    if (::access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        return system_message(errno);
    return std::nullopt;
}

std::optional<std::string> write_file_beside(const std::filesystem::path& target,
                                             std::string_view data,
                                             std::filesystem::path& written) {
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";

    std::random_device rd;
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08x%08x.tmp", rd(), rd());
        temp = dir / (target.filename().string() + suffix);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return system_message(errno);
    }
    if (fd < 0) return system_message(EEXIST);

    // The new file takes over the old one's owner and permission bits: a rename puts a new
    // file in the old one's place, and what the old one was (a file of the user's run as root
    // with the user's HOME; a file behind a link, owned by someone else) must not change.
    // The owner first: giving a file away may clear its set-id bits, which the mode restores.
    struct stat st;
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        struct stat mine;
        if (::fstat(fd, &mine) == 0 && (mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) &&
            ::fchown(fd, st.st_uid, st.st_gid) != 0) {
            ::close(fd);
            ::unlink(temp.c_str());
            return texts::format(texts::Msg1::ConfigOwnerNotKept, target.string());
        }
        ::fchmod(fd, st.st_mode & 07777);
    }

    int err = 0;
    if (!write_all(fd, data) || ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && errno != EINTR && err == 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return system_message(err);
    }
    written = temp;
    return std::nullopt;
}

std::optional<std::string> move_replacing(const std::filesystem::path& from,
                                          const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return system_message(errno);
    std::filesystem::path dir = to.parent_path();
    sync_folder(dir.empty() ? std::filesystem::path(".") : dir);
    return std::nullopt;
}

void remove_quietly(const std::filesystem::path& path) {
    ::unlink(path.c_str());
}

void remove_stale_temporaries(const std::filesystem::path& target) {
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& p = it->path();
        if (!is_temporary_name(target, p.filename())) continue;
        struct stat st;
        if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(p.c_str());
    }
}

} // namespace velmora::config::detail
