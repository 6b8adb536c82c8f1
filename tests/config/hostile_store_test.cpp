// The configuration store against files made to hurt it: nesting that would exhaust the stack,
// files that exist but cannot be read, documents larger than a start-up reads, a full disk,
// links to files elsewhere and what interrupted saves leave behind. Every file is real, made by
// the test in a temporary folder; limits are the system's own.
#include "config/file_ops.hpp"
#include "config/json_io.hpp"
#include "config/store.hpp"
#include "texts/texts.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <map>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::config {
namespace {

namespace fs = std::filesystem;
using test::names_in;
using test::read_file;
using test::TempDir;
using test::write_file;

EnvLookup home_env(const fs::path& home) {
    return [home = home.string()](std::string_view name) -> std::optional<std::string> {
        if (name == "HOME") return home;
        return std::nullopt;
    };
}

AppConfig sessions(size_t n) {
    AppConfig c;
    c.sessions.resize(n);
    for (size_t i = 0; i < n; ++i) c.sessions[i].port = "/dev/ttyS" + std::to_string(i);
    return c;
}

struct FileState {
    std::string content;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    bool operator==(const FileState&) const = default;
};

FileState state_of(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return {};
    FileState s{"", st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777)};
    const int fd = ::open(p.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::close(fd);
        s.content = read_file(p);
    }
    return s;
}

// A configuration folder in a fresh home: HOME/.velmora_serial_tool.
struct Home {
    TempDir dir;
    EnvLookup env = home_env(dir.path());
    fs::path folder = dir / ".velmora_serial_tool";
    fs::path file = folder / "config.json";
    Home() { fs::create_directories(folder); }
};

//-----------------------------------------------------------------------------
// Nesting
//-----------------------------------------------------------------------------

// 87,000 levels (170 KiB) overflowed the stack while the rejection's reason was written;
// about 10,800 are enough on a 1 MiB stack. Wherever the nesting sits, the file is rejected as
// any other bad value: the default is used, and the first save keeps it as config.json.invalid.
TEST(HostileConfig, DeeplyNestedValuesRejectTheFileAndAreKeptAside) {
    const std::string valid = write_config(sessions(1));
    const std::string deep_open(87'000, '[');
    const std::string deep = deep_open + std::string(87'000, ']');
    const struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"baud, left open",
         [&] {
             std::string t = valid;
             t.replace(t.find("115200"), 6, deep_open);
             return t;
         }()},
        {"baud, closed",
         [&] {
             std::string t = valid;
             t.replace(t.find("115200"), 6, deep);
             return t;
         }()},
        {"active",
         [&] {
             std::string t = valid;
             t.replace(t.rfind("\"active\": 0"), 11, "\"active\": " + deep);
             return t;
         }()},
        {"tab_str",
         [&] {
             std::string t = valid;
             t.replace(t.find("\"Monitor\"", t.find("tab_str")), 9, deep);
             return t;
         }()},
        {"an unknown key", "{\"theme\": " + deep + "," + valid.substr(1)},
        {"the document itself", deep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult read = read_config(c.text);
        EXPECT_FALSE(read.ok());
        EXPECT_FALSE(read.reason.empty());
        EXPECT_LT(read.reason.size(), 200u) << "a reason shows no more than the value's start";

        Home home;
        write_file(home.file, c.text);
        ConfigStore store(home.env);
        EXPECT_EQ(store.load_config(), AppConfig{});
        EXPECT_FALSE(store.startup_notice()) << "a rejected file is set aside, not kept";
        const SaveResult saved = store.save_config(sessions(2));
        ASSERT_TRUE(saved.ok()) << saved.error;
        EXPECT_EQ(read_file(home.folder / "config.json.invalid"), c.text);
        EXPECT_EQ(read_file(home.file), write_config(sessions(2)));
    }
}

// The limit itself: nesting up to max_nesting levels (the document being the first) is read,
// also inside a key this version does not know; one level more rejects the document.
TEST(HostileConfig, NestingIsReadUpToTheLimitAndRejectedBeyondIt) {
    const std::string valid = write_config(sessions(1));
    const auto with_unknown = [&](size_t levels) { // the value's own levels
        return "{\"x\": " + std::string(levels, '[') + std::string(levels, ']') + "," +
               valid.substr(1);
    };
    EXPECT_TRUE(read_config(with_unknown(max_nesting - 1)).ok());
    const ReadResult over = read_config(with_unknown(max_nesting));
    EXPECT_FALSE(over.ok());
    EXPECT_NE(over.reason.find("nested deeper than"), std::string::npos) << over.reason;
}

// A value shown in a reason is cut short, whatever it holds: a megabyte of text, a long list.
TEST(HostileConfig, ReasonsShowOnlyTheStartOfAValue) {
    std::string valid = write_config(sessions(1));
    const struct Case {
        const char* key;
        std::string value;
        const char* shows;
    } cases[] = {
        {"\"baud\": 115200", "\"baud\": \"" + std::string(1 << 20, '9') + "\"", "..."},
        {"\"hex_mode\": false",
         "\"hex_mode\": [" +
             [] {
                 std::string list = "1";
                 for (int i = 0; i < 100'000; ++i) list += ",[1]";
                 return list;
             }() +
             "]",
         "an array"},
        {"\"mb_addr\": 0", "\"mb_addr\": " + std::string(100'000, '1'), "..."},
        {"\"newline\": \"CRLF\"", "\"newline\": \"" + std::string(1 << 20, 'x') + "\"", "..."},
        {"\"mb_slave\": 1", "\"mb_slave\": {\"a\": [[[[1]]]]}", "an object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        std::string text = valid;
        text.replace(text.find(c.key), std::strlen(c.key), c.value);
        const ReadResult read = read_config(text);
        ASSERT_FALSE(read.ok());
        EXPECT_LT(read.reason.size(), 200u) << read.reason.substr(0, 200);
        EXPECT_NE(read.reason.find(c.shows), std::string::npos) << read.reason.substr(0, 200);
    }
}

//-----------------------------------------------------------------------------
// Files that exist and cannot be read
//-----------------------------------------------------------------------------

// Runs `body` in a child process as a user who may not read what root may (nobody), so that a
// permission means what it says; returns what the child wrote to its pipe, or nothing when the
// child could not take that user.
std::optional<std::string> as_user_without_rights(const fs::path& owned_tree,
                                                  const std::function<std::string()>& body) {
    constexpr uid_t nobody = 65534;
    constexpr gid_t nogroup = 65534;
    if (::geteuid() == 0) {
        for (const auto& e : fs::recursive_directory_iterator(owned_tree))
            if (::lchown(e.path().c_str(), nobody, nogroup) != 0) return std::nullopt;
        if (::chown(owned_tree.c_str(), nobody, nogroup) != 0) return std::nullopt;
    }
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(nobody) != 0))
            ::_exit(3);
        const std::string out = body();
        const ssize_t n = ::write(fds[1], out.data(), out.size());
        ::_exit(n == static_cast<ssize_t>(out.size()) ? 0 : 4);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

// A file that is there and cannot be read may hold every session the user has: the program
// starts with the default configuration, says why at start-up, and no save of that run replaces
// it, moves it aside or leaves anything beside it. Without read permission (checked as a user
// the permission binds, also when the test runs as root), and larger than a start-up reads.
TEST(HostileConfig, FileThatCannotBeReadIsNeverSavedOver) {
    const std::string valid = write_config(sessions(3));
    {
        SCOPED_TRACE("larger than the limit");
        Home home;
        write_file(home.file, valid);
        fs::resize_file(home.file, max_config_size + 1); // sparse: a valid start, then zeros
        const FileState before = state_of(home.file);
        ConfigStore store(home.env);
        EXPECT_EQ(store.load_config(), AppConfig{});
        ASSERT_TRUE(store.startup_notice());
        EXPECT_EQ(*store.startup_notice(),
                  texts::format(texts::Msg2::ConfigUnreadableAtStart, home.file.string(),
                                texts::text(texts::Msg::ConfigFileTooLarge)));
        for (int i = 0; i < 2; ++i) { // "保存配置", then the exit
            const SaveResult saved = store.save_config(sessions(1));
            EXPECT_FALSE(saved.ok());
            EXPECT_EQ(saved.error,
                      texts::format(texts::Msg1::ConfigUnreadableKept, home.file.string()));
        }
        EXPECT_EQ(state_of(home.file), before);
        EXPECT_EQ(names_in(home.folder), std::vector<std::string>{"config.json"});
    }
    {
        SCOPED_TRACE("no read permission");
        Home home;
        write_file(home.file, valid);
        ::chmod(home.file.c_str(), 0200);
        const auto out = as_user_without_rights(home.dir.path(), [&] {
            ConfigStore store(home.env);
            std::string lines = store.load_config() == AppConfig{} ? "default\n" : "sessions\n";
            lines += store.startup_notice().value_or("no notice") + "\n";
            lines += store.save_config(sessions(1)).error + "\n";
            lines += store.save_config(sessions(1)).error + "\n";
            return lines;
        });
        if (!out) GTEST_SKIP() << "no user without rights could be taken for the check";
        EXPECT_EQ(*out,
                  "default\n" +
                      texts::format(texts::Msg2::ConfigUnreadableAtStart, home.file.string(),
                                    std::strerror(EACCES)) +
                      "\n" + texts::format(texts::Msg1::ConfigUnreadableKept, home.file.string()) +
                      "\n" + texts::format(texts::Msg1::ConfigUnreadableKept, home.file.string()) +
                      "\n");
        ::chmod(home.file.c_str(), 0600);
        EXPECT_EQ(read_file(home.file), valid);
        EXPECT_EQ(names_in(home.folder), std::vector<std::string>{"config.json"});
    }
}

// The writer never writes what the reader would refuse at the next start: a document larger
// than max_config_size fails with a message and the old file stays, nothing beside it.
TEST(HostileConfig, DocumentLargerThanTheReadLimitIsNotWritten) {
    Home home;
    ConfigStore store(home.env);
    store.load_config();
    ASSERT_TRUE(store.save_config(sessions(2)).ok());
    AppConfig huge = sessions(1);
    huge.sessions[0].auto_reply_text = std::string(max_config_size, 'x');
    const SaveResult saved = store.save_config(huge);
    EXPECT_FALSE(saved.ok());
    EXPECT_EQ(saved.error, texts::text(texts::Msg::ConfigTooLargeToSave));
    EXPECT_EQ(read_file(home.file), write_config(sessions(2)));
    EXPECT_EQ(names_in(home.folder), std::vector<std::string>{"config.json"});
}

//-----------------------------------------------------------------------------
// Limits of the system while writing
//-----------------------------------------------------------------------------

// A save that the file system cannot hold: the file-size limit (RLIMIT_FSIZE, with SIGXFSZ
// ignored as the program does) and a full disk (a small tmpfs, where the machine lets the test
// mount one). Each fails with the system's message; the old file stays whole, the temporary
// file is removed, and a later save that fits succeeds.
TEST(HostileConfig, SaveThatDoesNotFitFailsAndKeepsTheOldFile) {
    const AppConfig big = sessions(400);
    ASSERT_GT(write_config(big).size(), 128u * 1024);
    const AppConfig small = sessions(1);
    const auto check = [&](const fs::path& home_dir, const std::function<SaveResult()>& save,
                           int err) {
        const fs::path folder = home_dir / ".velmora_serial_tool";
        const fs::path file = folder / "config.json";
        const std::string before = read_file(file);
        const SaveResult saved = save();
        EXPECT_FALSE(saved.ok());
        EXPECT_EQ(saved.error, std::strerror(err));
        EXPECT_EQ(read_file(file), before);
        EXPECT_EQ(names_in(folder), std::vector<std::string>{"config.json"});
    };
    {
        SCOPED_TRACE("file-size limit");
        Home home;
        ConfigStore store(home.env);
        ASSERT_TRUE(store.save_config(small).ok());
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit limited = old;
        limited.rlim_cur = 64 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        check(
            home.dir.path(), [&] { return store.save_config(big); }, EFBIG);
        ::setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_TRUE(store.save_config(big).ok());
    }
    {
        SCOPED_TRACE("full disk");
        TempDir mount_point;
        if (::mount("tmpfs", mount_point.path().c_str(), "tmpfs", 0, "size=64k") != 0)
            GTEST_SKIP() << "no tmpfs can be mounted here (" << std::strerror(errno)
                         << "): the full disk is not checked";
        struct Unmount {
            const fs::path& at;
            ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
        } unmount{mount_point.path()};
        fs::create_directories(mount_point / ".velmora_serial_tool");
        ConfigStore store(home_env(mount_point.path()));
        ASSERT_TRUE(store.save_config(small).ok());
        check(
            mount_point.path(), [&] { return store.save_config(big); }, ENOSPC);
        EXPECT_TRUE(store.save_config(small).ok());
    }
}

//-----------------------------------------------------------------------------
// Links
//-----------------------------------------------------------------------------

// config.json as a link to a file elsewhere, owned by another user (when the test runs as
// root) with its own permission bits. Its content rejected, the target stays exactly as it was,
// where it was: no .invalid copy, no save over it (each save says why), nothing written beside
// it. Its content accepted, a save writes it in place: still a link, the target's owner and
// permission bits kept, no temporary file left in the target's folder.
TEST(HostileConfig, LinkedFileElsewhereIsNeverMovedAndKeepsItsOwner) {
    const bool root = ::geteuid() == 0;
    const uid_t other = root ? 65534 : ::geteuid();
    const gid_t other_group = root ? 65534 : ::getegid();
    struct Case {
        const char* name;
        std::string content;
        bool accepted;
    } cases[] = {
        {"a system file's copy", "root:x:0:0:root:/root:/bin/bash\n", false},
        {"a valid configuration", write_config(sessions(2)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        TempDir elsewhere;
        const fs::path target = elsewhere / "passwd";
        write_file(target, c.content);
        ASSERT_EQ(::chown(target.c_str(), other, other_group), 0);
        ASSERT_EQ(::chmod(target.c_str(), 0664), 0);
        fs::create_symlink(target, home.file);
        const FileState before = state_of(target);

        ConfigStore store(home.env);
        const AppConfig loaded = store.load_config();
        const SaveResult saved = store.save_config(sessions(3));
        EXPECT_TRUE(fs::is_symlink(home.file));
        EXPECT_EQ(fs::read_symlink(home.file), target);
        EXPECT_EQ(names_in(elsewhere.path()), std::vector<std::string>{"passwd"});
        EXPECT_EQ(names_in(home.folder), std::vector<std::string>{"config.json"});
        if (!c.accepted) {
            EXPECT_EQ(loaded, AppConfig{});
            ASSERT_TRUE(store.startup_notice());
            EXPECT_EQ(*store.startup_notice(), texts::format(texts::Msg2::ConfigLinkRejectedAtStart,
                                                             home.file.string(), target.string()));
            EXPECT_FALSE(saved.ok());
            EXPECT_EQ(saved.error,
                      texts::format(texts::Msg1::ConfigLinkRejectedKept, target.string()));
            EXPECT_EQ(state_of(target), before);
        } else {
            EXPECT_EQ(loaded, sessions(2));
            EXPECT_FALSE(store.startup_notice());
            ASSERT_TRUE(saved.ok()) << saved.error;
            FileState expected = before;
            expected.content = write_config(sessions(3));
            EXPECT_EQ(state_of(target), expected);
        }
    }
}

//-----------------------------------------------------------------------------
// What interrupted saves leave behind
//-----------------------------------------------------------------------------

// A save killed between writing its new file and renaming it leaves that file. The next start
// and every successful save remove such files beside the configuration (and beside a linked
// target), and only those: anything else of a similar name, a link or a folder so named stays.
TEST(HostileConfig, StaleTemporaryFilesAreRemovedAtStartAndAfterASave) {
    const std::vector<std::string> stale = {"config.json.0123456789abcdef.tmp",
                                            "config.json.ffffffff00000000.tmp"};
    const std::vector<std::string> others = {
        "config.json.tmp",                  // no digits
        "config.json.0123456789ABCDEF.tmp", // upper case
        "config.json.0123456789abcde.tmp",  // fifteen digits
        "config.json.0123456789abcdefa.tmp",
        "config.json.0123456789abcdef.tmp~",
        "other.json.0123456789abcdef.tmp",
        "notes.txt",
    };
    const auto plant = [&](const fs::path& folder) {
        for (const auto& n : stale) write_file(folder / n, "{\"sessions\": [");
        for (const auto& n : others) write_file(folder / n, "keep");
        // Named like a temporary file, but a folder and a link: not files the program wrote.
        fs::create_directories(folder / "config.json.1111111111111111.tmp");
        if (!fs::is_symlink(folder / "config.json.2222222222222222.tmp"))
            fs::create_symlink(folder / "notes.txt", folder / "config.json.2222222222222222.tmp");
    };
    const auto expected = [&](const std::string& file) {
        std::vector<std::string> names = others;
        names.push_back(file);
        names.push_back("config.json.1111111111111111.tmp");
        names.push_back("config.json.2222222222222222.tmp");
        std::sort(names.begin(), names.end());
        return names;
    };

    Home home;
    write_file(home.file, write_config(sessions(2)));
    plant(home.folder);
    ConfigStore store(home.env);
    EXPECT_EQ(store.load_config(), sessions(2)); // the start
    EXPECT_EQ(names_in(home.folder), expected("config.json"));
    plant(home.folder);
    ASSERT_TRUE(store.save_config(sessions(1)).ok());
    EXPECT_EQ(names_in(home.folder), expected("config.json"));
    EXPECT_EQ(read_file(home.folder / "notes.txt"), "keep");

    // Beside a linked target, the names follow the target's own name.
    Home linked;
    TempDir elsewhere;
    write_file(elsewhere / "config.json", write_config(sessions(2)));
    fs::create_symlink(elsewhere / "config.json", linked.file);
    plant(elsewhere.path());
    ConfigStore linked_store(linked.env);
    EXPECT_EQ(linked_store.load_config(), sessions(2));
    EXPECT_EQ(names_in(elsewhere.path()), expected("config.json"));
    plant(elsewhere.path());
    ASSERT_TRUE(linked_store.save_config(sessions(1)).ok());
    EXPECT_EQ(names_in(elsewhere.path()), expected("config.json"));
}

} // namespace
} // namespace velmora::config
