/*
 * Carries out the file and environment operations of the store through the Win32 API. A save runs
 * through write_file_beside(), which fills and flushes a new file in the target's folder, and then
 * move_replacing(), which puts it in the target's place. Temporaries left by a save that broke off
 * between the two are found again by their name. Error codes are picked up before any clean-up
 * call can overwrite them, then turned into text.
 */
#include "config/file_ops.hpp"

#include "base/system_text.hpp"
#include "base/utf16.hpp"
#include "texts/texts.hpp"

#include <random>
#include <vector>
#include <windows.h>

namespace velmora::config::detail {

namespace {

std::string system_message(DWORD err) {
    return base::system_error_text(err);
}

} // namespace

std::optional<std::string> get_env(std::string_view name) {
    const std::wstring wname(name.begin(), name.end()); // variable names are ASCII
    // A size of 0 alone does not tell unset from empty, so the error code decides. Clearing it
    // first keeps a code left by an earlier call from being taken for the answer.
    SetLastError(ERROR_SUCCESS);
    DWORD size = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (size == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string(); // set but empty
    }
    // This size counts the terminating null, while the second call returns the length without it:
    // "abc" gives 4, then 3.
    std::vector<wchar_t> buf(size);
    const DWORD len = GetEnvironmentVariableW(wname.c_str(), buf.data(), size);
    if (len == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    // A variable that grew between the two calls makes len the size now needed, not a length; the
    // test keeps the view inside the buffer.
    return base::narrow_keeping_surrogates(std::wstring_view(buf.data(), len < size ? len : 0));
}

FileKind file_kind(const std::filesystem::path& path) {
    // No access asked for: the handle only looks at what the path names (links followed),
    // so a device behind it sees no open that could change its state.
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // The backup-semantics flag above is what lets a folder be opened at all. Without it a folder
    // would fail here and count as Regular.
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? FileKind::Missing
                                                                          : FileKind::Regular;
    }
    // Pipes, devices, folders and anything whose information cannot be read keep this value.
    FileKind kind = FileKind::NotRegular;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        kind = FileKind::Regular;
    CloseHandle(h);
    return kind;
}

bool read_whole_file(const std::filesystem::path& path, std::string& out, std::size_t max_size,
                     std::string* why) {
    const auto refuse = [&](std::string reason) {
        if (why) *why = std::move(reason);
        return false;
    };
    // Sharing everything lets other programs go on writing, renaming or deleting the file while it
    // is read here.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return refuse(system_message(GetLastError()));
    // Only a file on a disk: a pipe or a device is never read (a read could wait forever).
    LARGE_INTEGER size{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size) || size.QuadPart < 0) {
        CloseHandle(h);
        return refuse(system_message(ERROR_INVALID_FUNCTION));
    }
    // The cast is sound because negative sizes were refused above.
    if (static_cast<unsigned long long>(size.QuadPart) > max_size) {
        CloseHandle(h);
        return refuse(std::string(texts::text(texts::Msg::ConfigFileTooLarge)));
    }
    // Refusals up to here leave `out` as it was; a later one can leave part of the file in it.
    out.clear();
    char buf[16384];
    bool ok = true;
    // One byte more than allowed tells a file that grew past the limit while it was read.
    while (out.size() <= max_size) {
        // With max_size 100 and 100 bytes read, room is 1: the end of the file gives n = 0 and
        // success, one more byte makes 101 and a refusal.
        const size_t room = max_size + 1 - out.size();
        DWORD n = 0;
        if (!ReadFile(h, buf, static_cast<DWORD>(room < sizeof buf ? room : sizeof buf), &n,
                      nullptr)) {
            ok = false;
            break;
        }
        if (n == 0) break;
        out.append(buf, n);
    }
    // Taken before CloseHandle(), which may change the last error.
    const DWORD read_error = ok ? ERROR_SUCCESS : GetLastError();
    CloseHandle(h);
    if (!ok) return refuse(system_message(read_error));
    if (out.size() > max_size)
        return refuse(std::string(texts::text(texts::Msg::ConfigFileTooLarge)));
    return true;
}

std::optional<std::string> check_replaceable(const std::filesystem::path& path) {
    const DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    // On a folder Windows does not treat this attribute as write protection, so it counts for
    // files only.
    if ((attrs & FILE_ATTRIBUTE_READONLY) && !(attrs & FILE_ATTRIBUTE_DIRECTORY))
        return system_message(ERROR_ACCESS_DENIED);
    return std::nullopt;
}

std::optional<std::string> write_file_beside(const std::filesystem::path& target,
                                             std::string_view data,
                                             std::filesystem::path& written) {
    // A bare file name has no parent path. Staying in the target's folder also keeps the later
    // move on one volume.
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";

    std::random_device rd;
    std::filesystem::path temp;
    HANDLE h = INVALID_HANDLE_VALUE;
    // Only a name already taken leads to another try; any other error returns at once.
    for (int attempt = 0; attempt < 16 && h == INVALID_HANDLE_VALUE; ++attempt) {
        wchar_t suffix[32];
        // Two 32-bit values give the sixteen digits is_temporary_name() looks for. Change the two
        // together, or leftovers will no longer be recognised.
        swprintf(suffix, 32, L".%08x%08x.tmp", rd(), rd());
        temp = dir / (target.filename().wstring() + suffix);
        // CREATE_NEW fails rather than open an existing file, and share mode 0 keeps others out
        // until the handle is closed.
        h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            return system_message(GetLastError());
    }
    if (h == INVALID_HANDLE_VALUE) return system_message(ERROR_FILE_EXISTS);

    DWORD err = ERROR_SUCCESS;
    while (!data.empty() && err == ERROR_SUCCESS) {
        // WriteFile() takes a 32-bit count, so long data goes in pieces: 2.5 GiB as 1, 1 and 0.5
        // GiB.
        const DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
        DWORD written_now = 0;
        if (!WriteFile(h, data.data(), chunk, &written_now, nullptr))
            err = GetLastError();
        else
            data.remove_prefix(written_now);
    }
    // Flushed before the caller can move it, so the target's name does not come to stand for data
    // still in the cache.
    if (err == ERROR_SUCCESS && !FlushFileBuffers(h)) err = GetLastError();
    // Must come before DeleteFileW(): the handle shares nothing, so the file could not be deleted
    // while it is open.
    CloseHandle(h);
    if (err != ERROR_SUCCESS) {
        DeleteFileW(temp.c_str());
        return system_message(err);
    }
    written = temp;
    return std::nullopt;
}

std::optional<std::string> move_replacing(const std::filesystem::path& from,
                                          const std::filesystem::path& to) {
    // Write-through makes the call return only once the move is on the disk. Copying is not
    // allowed for, so a move to another volume fails.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return system_message(GetLastError());
    return std::nullopt;
}

void remove_quietly(const std::filesystem::path& path) {
    DeleteFileW(path.c_str());
}

void remove_stale_temporaries(const std::filesystem::path& target) {
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    std::error_code ec;
    // Errors land in `ec` and end the loop; a folder that cannot be opened means no pass at all.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& p = it->path();
        if (!is_temporary_name(target, p.filename())) continue;
        const DWORD attrs = GetFileAttributesW(p.c_str());
        // These attributes are those of a link itself, not of its target, so links are recognised
        // and left alone.
        if (attrs == INVALID_FILE_ATTRIBUTES ||
            (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            continue;
        DeleteFileW(p.c_str());
    }
}

} // namespace velmora::config::detail
