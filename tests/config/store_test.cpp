#include "config/file_ops.hpp"
#include "config/json_io.hpp"
#include "config/store.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace velmora::config {
namespace {

namespace fs = std::filesystem;
using test::names_in;
using test::read_file;
using test::TempDir;
using test::write_file;

// An environment made of the given variables only.
EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(std::string(name));
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

AppConfig two_sessions() {
    AppConfig c;
    SessionConfig a;
    a.port = "COM7";
    a.quick = {{"开始", "AT\r\n", false}};
    SessionConfig b;
    b.baud = 9600;
    b.mode = SessionMode::Debug;
    c.sessions = {a, b};
    c.active = 1;
    return c;
}

// The document with one byte that cannot start a UTF-8 sequence, inside a string.
std::string break_utf8(std::string text) {
    text.replace(text.find("COM7"), 4,
                 "COM\xff"
                 "7");
    return text;
}

// A home folder (HOME) whose configuration file holds `content`.
struct HomeConfig {
    TempDir dir;
    EnvLookup env = env_of({{"HOME", dir.path().string()}});
    fs::path file = dir / ".velmora_serial_tool" / "config.json";

    explicit HomeConfig(const std::string& content) {
        fs::create_directories(file.parent_path());
        write_file(file, content);
    }
};

// Two sessions and 200 copies of the first: a file larger than 8 KiB.
AppConfig big_config() {
    AppConfig big = two_sessions();
    for (int i = 0; i < 200; ++i) big.sessions.push_back(big.sessions[0]);
    return big;
}

// Runs `save` into `result` while the file-size limit is 4096 bytes, so that a larger write
// stops halfway (with EFBIG, not the signal), and lifts the limit again.
void save_cut_short(const std::function<SaveResult()>& save, SaveResult& result) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    result = save();
    ::setrlimit(RLIMIT_FSIZE, &old);
}

TEST(ConfigPath, VariablePriority) {
    const std::string bad = "/home/\xff\xfe";
    struct Case {
        const char* name;
        std::map<std::string, std::string> vars;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"APPDATA wins",
         {{"APPDATA", "/a"}, {"USERPROFILE", "/u"}, {"HOME", "/h"}},
         "/a/VelmoraSerialTool/config.json"},
        {"USERPROFILE before HOME",
         {{"USERPROFILE", "/u"}, {"HOME", "/h"}},
         "/u/.velmora_serial_tool/config.json"},
        {"HOME alone", {{"HOME", "/h"}}, "/h/.velmora_serial_tool/config.json"},
        {"APPDATA not Unicode",
         {{"APPDATA", bad}, {"USERPROFILE", "/u"}, {"HOME", "/h"}},
         "/u/.velmora_serial_tool/config.json"},
        {"only bad values", {{"APPDATA", bad}, {"USERPROFILE", bad}, {"HOME", bad}}, std::nullopt},
        {"empty APPDATA counts",
         {{"APPDATA", ""}, {"HOME", "/h"}},
         "VelmoraSerialTool/config.json"},
        {"empty USERPROFILE counts",
         {{"USERPROFILE", ""}, {"HOME", "/h"}},
         ".velmora_serial_tool/config.json"},
        {"Chinese profile",
         {{"HOME", "/home/张三"}},
         "/home/张三/.velmora_serial_tool/config.json"},
        {"nothing set", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto p = config_path(env_of(c.vars));
        if (c.expected) {
            ASSERT_TRUE(p) << c.name;
            EXPECT_EQ(p->string(), *c.expected) << c.name;
        } else {
            EXPECT_FALSE(p) << c.name;
        }
    }
}

// Each test runs in its own process under ctest, so changing the real environment is safe.
TEST(ConfigPath, DefaultLooksAtProcessEnvironment) {
    TempDir dir;
    ::unsetenv("USERPROFILE");
    ::setenv("APPDATA", dir.path().c_str(), 1);
    EXPECT_EQ(config_path(), dir.path() / "VelmoraSerialTool" / "config.json");
    EXPECT_EQ(system_env("APPDATA"), dir.path().string());

    ::unsetenv("APPDATA");
    ::setenv("HOME", "/nowhere", 1);
    EXPECT_EQ(config_path(), fs::path("/nowhere/.velmora_serial_tool/config.json"));
    ::unsetenv("HOME");
    EXPECT_FALSE(config_path());
    EXPECT_FALSE(system_env("HOME"));
}

TEST(ConfigStore, NoFolderMeansDefaultAndSaveError) {
    const auto env = env_of({});
    const LoadResult loaded = load_config(env);
    EXPECT_EQ(loaded.config, AppConfig{});
    EXPECT_FALSE(loaded.invalid_file);
    const SaveResult saved = save_config(two_sessions(), env);
    EXPECT_FALSE(saved.ok());
    EXPECT_EQ(saved.error, "无法定位配置目录");
}

TEST(ConfigStore, FirstSaveCreatesFoldersAndFile) {
    TempDir dir;
    const auto env = env_of({{"APPDATA", (dir / "deep" / "er").string()}});
    const fs::path file = dir / "deep" / "er" / "VelmoraSerialTool" / "config.json";

    EXPECT_EQ(load_config(env).config, AppConfig{}); // nothing there yet
    const SaveResult saved = save_config(two_sessions(), env);
    ASSERT_TRUE(saved.ok()) << saved.error;
    EXPECT_EQ(*saved.path, file.string());
    EXPECT_EQ(read_file(file), write_config(two_sessions()));
    EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"config.json"});

    const LoadResult loaded = load_config(env);
    EXPECT_EQ(loaded.config, two_sessions());
    EXPECT_FALSE(loaded.invalid_file);

    // Saving again over the existing file.
    AppConfig changed = two_sessions();
    changed.sessions.pop_back();
    changed.active = 0;
    ASSERT_TRUE(save_config(changed, env).ok());
    EXPECT_EQ(load_config(env).config, changed);
    EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"config.json"});
}

TEST(ConfigStore, EmptyValueSavesRelativeToCurrentFolder) {
    TempDir dir;
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const SaveResult saved = save_config(two_sessions(), env_of({{"APPDATA", ""}}));
    const LoadResult loaded = load_config(env_of({{"APPDATA", ""}}));
    fs::current_path(before);
    ASSERT_TRUE(saved.ok()) << saved.error;
    EXPECT_EQ(*saved.path, "VelmoraSerialTool/config.json");
    EXPECT_TRUE(fs::is_regular_file(dir / "VelmoraSerialTool" / "config.json"));
    EXPECT_EQ(loaded.config, two_sessions());
}

TEST(ConfigStore, FolderCreationFailureGivesSystemMessage) {
    TempDir dir;
    write_file(dir / "plain", "not a folder");
    const SaveResult saved =
        save_config(two_sessions(), env_of({{"HOME", (dir / "plain").string()}}));
    EXPECT_FALSE(saved.ok());
    EXPECT_TRUE(saved.error == std::strerror(ENOTDIR) || saved.error == std::strerror(EEXIST))
        << saved.error;
    EXPECT_EQ(read_file(dir / "plain"), "not a folder");
}

TEST(ConfigStore, LoadFallsBackToDefault) {
    const std::string valid = write_config(two_sessions());
    struct Case {
        const char* name;
        std::string content;
        bool invalid; // reported as an unusable file
    };
    const std::vector<Case> cases = {
        {"not UTF-8", break_utf8(valid), true},
        {"rejected", valid.substr(0, valid.size() - 1), true},
        {"empty sessions", "{\"sessions\": [], \"active\": 4}", false},
        {"empty file", "", true},
    };
    for (const auto& c : cases) {
        const HomeConfig home(c.content);
        const LoadResult loaded = load_config(home.env);
        EXPECT_EQ(loaded.config, AppConfig{}) << c.name;
        EXPECT_EQ(loaded.invalid_file.has_value(), c.invalid) << c.name;
        if (c.invalid) {
            EXPECT_EQ(*loaded.invalid_file, home.file) << c.name;
        }
        EXPECT_EQ(read_file(home.file), c.content) << c.name << ": loading changed the file";
    }
}

TEST(ConfigStore, UnreadableFileGivesDefaultAndIsNotMoved) {
    TempDir dir;
    const auto env = env_of({{"HOME", dir.path().string()}});
    fs::create_directories(dir / ".velmora_serial_tool" / "config.json"); // a folder
    const LoadResult loaded = load_config(env);
    EXPECT_EQ(loaded.config, AppConfig{});
    EXPECT_FALSE(loaded.invalid_file);
}

TEST(ConfigStore, ReadOnlyFileRefusesSaveAndKeepsContent) {
    TempDir dir;
    const auto env = env_of({{"APPDATA", dir.path().string()}});
    const fs::path file = dir / "VelmoraSerialTool" / "config.json";
    AppConfig first = two_sessions();
    ASSERT_TRUE(save_config(first, env).ok());
    const std::string before = read_file(file);
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    AppConfig second = first;
    second.active = 0;
    const SaveResult saved = save_config(second, env);
    EXPECT_FALSE(saved.ok());
    EXPECT_EQ(saved.error, "Permission denied");
    EXPECT_EQ(read_file(file), before);
    EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"config.json"});

    // Once writable again, saving works and keeps working.
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    ASSERT_TRUE(save_config(second, env).ok());
    EXPECT_EQ(load_config(env).config, second);
}

TEST(ConfigStore, SaveKeepsPermissionBits) {
    TempDir dir;
    const auto env = env_of({{"APPDATA", dir.path().string()}});
    const fs::path file = dir / "VelmoraSerialTool" / "config.json";
    ASSERT_TRUE(save_config(two_sessions(), env).ok());
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(save_config(AppConfig{}, env).ok());
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(ConfigStore, InvalidFileIsMovedAsideAtFirstSave) {
    const std::string valid = write_config(two_sessions());
    for (const std::string& bad : {std::string("{\"sessions\": [}"), break_utf8(valid),
                                   std::string("{\"sessions\": [{}], \"active\": 0}")}) {
        TempDir dir;
        const auto env = env_of({{"HOME", dir.path().string()}});
        const fs::path folder = dir / ".velmora_serial_tool";
        fs::create_directories(folder);
        write_file(folder / "config.json", bad);
        write_file(folder / "config.json.invalid", "older leftover");

        ConfigStore store(env);
        EXPECT_EQ(store.load_config(), AppConfig{});
        EXPECT_EQ(read_file(folder / "config.json"), bad); // untouched until a save

        const SaveResult saved = store.save_config(two_sessions());
        ASSERT_TRUE(saved.ok()) << saved.error;
        EXPECT_EQ(read_file(folder / "config.json"), valid);
        EXPECT_EQ(read_file(folder / "config.json.invalid"), bad);

        // Later saves replace only the new file.
        AppConfig next = two_sessions();
        next.active = 0;
        ASSERT_TRUE(store.save_config(next).ok());
        EXPECT_EQ(read_file(folder / "config.json"), write_config(next));
        EXPECT_EQ(read_file(folder / "config.json.invalid"), bad);
        EXPECT_EQ(names_in(folder),
                  (std::vector<std::string>{"config.json", "config.json.invalid"}));
    }
}

TEST(ConfigStore, EmptySessionsFileIsSimplyOverwritten) {
    TempDir dir;
    const auto env = env_of({{"HOME", dir.path().string()}});
    const fs::path folder = dir / ".velmora_serial_tool";
    fs::create_directories(folder);
    write_file(folder / "config.json", "{\"sessions\": [], \"active\": 0}");
    ConfigStore store(env);
    EXPECT_EQ(store.load_config(), AppConfig{});
    ASSERT_TRUE(store.save_config(two_sessions()).ok());
    EXPECT_EQ(read_file(folder / "config.json"), write_config(two_sessions()));
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"config.json"});
}

TEST(ConfigStore, ValidFileIsNotMovedAside) {
    TempDir dir;
    const auto env = env_of({{"HOME", dir.path().string()}});
    ASSERT_TRUE(save_config(two_sessions(), env).ok());
    ConfigStore store(env);
    EXPECT_EQ(store.load_config(), two_sessions());
    ASSERT_TRUE(store.save_config(AppConfig{}).ok());
    EXPECT_EQ(names_in(dir / ".velmora_serial_tool"), std::vector<std::string>{"config.json"});
}

// A save cut short (here: the file-size limit stops the write halfway) leaves the previous
// file whole and no temporary file behind.
TEST(ConfigStore, FailedWriteKeepsPreviousFile) {
    TempDir dir;
    const auto env = env_of({{"APPDATA", dir.path().string()}});
    const fs::path file = dir / "VelmoraSerialTool" / "config.json";
    ASSERT_TRUE(save_config(two_sessions(), env).ok());
    const std::string before = read_file(file);

    const AppConfig big = big_config();
    ASSERT_GT(write_config(big).size(), 8192u);
    SaveResult saved;
    ASSERT_NO_FATAL_FAILURE(save_cut_short([&] { return save_config(big, env); }, saved));

    EXPECT_FALSE(saved.ok());
    EXPECT_EQ(saved.error, std::strerror(EFBIG));
    EXPECT_EQ(read_file(file), before);
    EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"config.json"});
}

TEST(ConfigStore, FailedRenameLeavesNoTemporaryFile) {
    TempDir dir;
    const auto env = env_of({{"APPDATA", dir.path().string()}});
    const fs::path folder = dir / "VelmoraSerialTool";
    fs::create_directories(folder / "config.json" / "inside"); // a folder where the file goes
    const SaveResult saved = save_config(two_sessions(), env);
    EXPECT_FALSE(saved.ok());
    EXPECT_FALSE(saved.error.empty());
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"config.json"});
    EXPECT_TRUE(fs::is_directory(folder / "config.json" / "inside"));
}

TEST(ConfigStore, LinkedFileStaysALink) {
    TempDir dir;
    const auto env = env_of({{"APPDATA", dir.path().string()}});
    const fs::path folder = dir / "VelmoraSerialTool";
    fs::create_directories(folder);
    write_file(dir / "real.json", "old");
    fs::create_symlink(dir / "real.json", folder / "config.json");
    ASSERT_TRUE(save_config(two_sessions(), env).ok());
    EXPECT_TRUE(fs::is_symlink(folder / "config.json"));
    EXPECT_EQ(read_file(dir / "real.json"), write_config(two_sessions()));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"VelmoraSerialTool", "real.json"}));
}

//-----------------------------------------------------------------------------
// Something other than a regular file where config.json goes
//-----------------------------------------------------------------------------

// What lies at a path, the link itself not followed: its type and, for a device, its number.
struct NodeState {
    mode_t type = 0;
    dev_t rdev = 0;
    std::string link_target;
    bool operator==(const NodeState&) const = default;
};

NodeState node_state(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return {};
    NodeState n{static_cast<mode_t>(st.st_mode & S_IFMT), S_ISCHR(st.st_mode) ? st.st_rdev : 0, ""};
    if (S_ISLNK(st.st_mode)) n.link_target = fs::read_symlink(p).string();
    return n;
}

// A load that must not block: run aside, given a generous bound. A load stuck in the open of
// a FIFO is freed by opening the FIFO's other end, so the test ends either way.
std::optional<LoadResult> load_within_bound(const EnvLookup& env, const fs::path& fifo) {
    auto pending = std::async(std::launch::async, [&] { return load_config(env); });
    if (pending.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
        return pending.get();
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    pending.wait();
    return std::nullopt;
}

// `make` puts something that is not a regular file at the file's place, in `dir` (the
// file's folder is dir/.velmora_serial_tool, made already). Loading gives the default without
// waiting and without calling the file unusable; a save fails with the clear message naming
// `offender`, and neither config.json nor what it leads to is renamed, replaced or touched.
void expect_left_alone(const char* name, const std::function<void(const fs::path&)>& make,
                       const std::string& offender_name) {
    SCOPED_TRACE(name);
    TempDir dir;
    const auto env = env_of({{"HOME", dir.path().string()}});
    const fs::path folder = dir / ".velmora_serial_tool";
    const fs::path file = folder / "config.json";
    fs::create_directories(folder);
    make(dir.path());
    const fs::path offender = offender_name.empty() ? file : dir / offender_name;
    const NodeState file_before = node_state(file);
    const NodeState offender_before = node_state(offender);
    const auto names_before = names_in(dir.path());

    const auto loaded = load_within_bound(env, offender);
    ASSERT_TRUE(loaded) << "loading waited on the file";
    EXPECT_EQ(loaded->config, AppConfig{});
    EXPECT_FALSE(loaded->invalid_file) << "a file that cannot be read is not moved aside";

    ConfigStore store(env);
    EXPECT_EQ(store.load_config(), AppConfig{});
    for (int attempt = 0; attempt < 2; ++attempt) { // the store's later saves too
        const SaveResult saved = store.save_config(two_sessions());
        EXPECT_FALSE(saved.ok());
        EXPECT_EQ(saved.error, not_regular_file_text(offender.string()));
    }
    EXPECT_EQ(node_state(file), file_before);
    EXPECT_EQ(node_state(offender), offender_before);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"config.json"}) << "no file left behind";
    EXPECT_EQ(names_in(dir.path()), names_before);
}

TEST(ConfigStore, FifoOrFolderInTheFilesPlaceIsLeftAlone) {
    const auto fifo_at = [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); };
    const fs::path file = fs::path(".velmora_serial_tool") / "config.json";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string offender; // under the test folder; empty: config.json itself
    } cases[] = {
        {"a FIFO", [&](const fs::path& d) { fifo_at(d / file); }, ""},
        {"a link to a FIFO",
         [&](const fs::path& d) {
             fifo_at(d / "fifo");
             fs::create_symlink(d / "fifo", d / file);
         },
         "fifo"},
        {"a folder", [&](const fs::path& d) { fs::create_directory(d / file); }, ""},
        {"a link to a folder",
         [&](const fs::path& d) {
             fs::create_directory(d / "elsewhere");
             fs::create_symlink(d / "elsewhere", d / file);
         },
         "elsewhere"},
    };
    for (const auto& c : cases) expect_left_alone(c.name, c.make, c.offender);
}

// Device nodes of the test's own, made in its temporary folder (never a system one): a zero
// device reads without end, a null device is what a link to /dev/null would lead to.
TEST(ConfigStore, DeviceNodeInTheFilesPlaceIsLeftAlone) {
    {
        TempDir probe;
        if (::mknod((probe / "node").c_str(), S_IFCHR | 0666, ::makedev(1, 5)) != 0)
            GTEST_SKIP() << "cannot make device nodes here: " << std::strerror(errno);
    }
    const fs::path file = fs::path(".velmora_serial_tool") / "config.json";
    const auto node_at = [](const fs::path& p, unsigned minor) {
        ASSERT_EQ(::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(1, minor)), 0);
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string offender;
    } cases[] = {
        {"a zero device", [&](const fs::path& d) { node_at(d / file, 5); }, ""},
        {"a link to a zero device",
         [&](const fs::path& d) {
             node_at(d / "zero", 5);
             fs::create_symlink(d / "zero", d / file);
         },
         "zero"},
        {"a link to a null device",
         [&](const fs::path& d) {
             node_at(d / "null", 3);
             fs::create_symlink(d / "null", d / file);
         },
         "null"},
    };
    for (const auto& c : cases) expect_left_alone(c.name, c.make, c.offender);
}

// A link that leads nowhere is replaced by the file itself, as before.
TEST(ConfigStore, DanglingLinkIsReplacedByTheFile) {
    TempDir dir;
    const auto env = env_of({{"APPDATA", dir.path().string()}});
    const fs::path folder = dir / "VelmoraSerialTool";
    fs::create_directories(folder);
    fs::create_symlink(dir / "gone.json", folder / "config.json");
    EXPECT_EQ(load_config(env).config, AppConfig{});
    const SaveResult saved = save_config(two_sessions(), env);
    ASSERT_TRUE(saved.ok()) << saved.error;
    EXPECT_FALSE(fs::is_symlink(folder / "config.json"));
    EXPECT_TRUE(fs::is_regular_file(folder / "config.json"));
    EXPECT_EQ(read_file(folder / "config.json"), write_config(two_sessions()));
    EXPECT_FALSE(fs::exists(dir / "gone.json"));
}

// A file larger than any configuration (here one byte over the limit, sparse) is not read:
// the default is used and the file stays as it is, not moved aside.
TEST(ConfigStore, FileBeyondTheSizeLimitIsNotReadNorMovedAside) {
    const HomeConfig home(write_config(two_sessions()));
    fs::resize_file(home.file, max_config_size + 1);
    const LoadResult loaded = load_config(home.env);
    EXPECT_EQ(loaded.config, AppConfig{});
    EXPECT_FALSE(loaded.invalid_file);
    EXPECT_EQ(fs::file_size(home.file), max_config_size + 1);
}

// The read itself, without the look at the file's kind that comes before it (a FIFO can take
// the file's place between the two): its open never waits for a FIFO's writer, it refuses a
// device, and it reads no more than it is allowed to.
TEST(ConfigStore, ReadRefusesWhatIsNotARegularFileAndStopsAtTheLimit) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    write_file(dir / "eleven", "0123456789A");
    const int node_error =
        ::mknod((dir / "zero").c_str(), S_IFCHR | 0666, ::makedev(1, 5)) == 0 ? 0 : errno;
    struct Case {
        const char* name;
        std::size_t limit;
        bool read;
    } cases[] = {
        {"fifo", 1024, false},    {"eleven", 10, false}, {"eleven", 11, true},
        {"missing", 1024, false}, {"zero", 1024, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " up to " + std::to_string(c.limit));
        if (std::string_view(c.name) == "zero" && node_error != 0) {
            std::printf("no device node: cannot make one here (%s)\n", std::strerror(node_error));
            continue;
        }
        const fs::path p = dir / c.name;
        std::string text = "left over";
        auto pending = std::async(std::launch::async,
                                  [&] { return detail::read_whole_file(p, text, c.limit); });
        if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK); // frees a waiting open
            if (fd >= 0) ::close(fd);
            pending.wait();
            ADD_FAILURE() << "the read waited";
            continue;
        }
        EXPECT_EQ(pending.get(), c.read);
        if (c.read) {
            EXPECT_EQ(text, "0123456789A");
        }
    }
}

//-----------------------------------------------------------------------------
// Order of a save that keeps a rejected file
//-----------------------------------------------------------------------------

// The rejected file is moved aside only once the new document is written whole: a save that
// fails while writing (the file-size limit) leaves config.json as it was and the older
// config.json.invalid too; the next save still keeps the rejected file.
TEST(ConfigStore, RejectedFileStaysWhenTheSaveFails) {
    TempDir dir;
    const auto env = env_of({{"HOME", dir.path().string()}});
    const fs::path folder = dir / ".velmora_serial_tool";
    fs::create_directories(folder);
    const std::string bad = "{\"sessions\": [}";
    write_file(folder / "config.json", bad);
    write_file(folder / "config.json.invalid", "older leftover");
    ConfigStore store(env);
    EXPECT_EQ(store.load_config(), AppConfig{});

    const AppConfig big = big_config();
    ASSERT_GT(write_config(big).size(), 8192u);
    SaveResult failed;
    ASSERT_NO_FATAL_FAILURE(save_cut_short([&] { return store.save_config(big); }, failed));

    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.error, std::strerror(EFBIG));
    EXPECT_EQ(read_file(folder / "config.json"), bad);
    EXPECT_EQ(read_file(folder / "config.json.invalid"), "older leftover");
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"config.json", "config.json.invalid"}));

    const SaveResult saved = store.save_config(big);
    ASSERT_TRUE(saved.ok()) << saved.error;
    EXPECT_EQ(read_file(folder / "config.json"), write_config(big));
    EXPECT_EQ(read_file(folder / "config.json.invalid"), bad);
}

//-----------------------------------------------------------------------------
// Byte-order mark
//-----------------------------------------------------------------------------

TEST(ConfigStore, OneByteOrderMarkAtTheVeryStartIsSkipped) {
    const std::string bom(utf8_bom);
    const std::string valid = write_config(two_sessions());
    struct Case {
        const char* name;
        std::string content;
        bool accepted;
        bool invalid; // reported as an unusable file
    } cases[] = {
        {"one mark", bom + valid, true, false},
        {"two marks", bom + bom + valid, false, true},
        {"a mark after a blank", " " + bom + valid, false, true},
        {"a mark at the end", valid + bom, false, true},
        {"a mark alone", bom, false, true},
        {"a mark before empty sessions", bom + "{\"sessions\": [], \"active\": 0}", false, false},
        {"half a mark", bom.substr(0, 2) + valid, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HomeConfig home(c.content);
        const LoadResult loaded = load_config(home.env);
        EXPECT_EQ(loaded.config, c.accepted ? two_sessions() : AppConfig{});
        EXPECT_EQ(loaded.invalid_file.has_value(), c.invalid);
        EXPECT_EQ(read_file(home.file), c.content) << "loading changed the file";
    }

    // What was read with a mark is written back without one.
    const HomeConfig home(bom + valid);
    ConfigStore store(home.env);
    const AppConfig loaded = store.load_config();
    ASSERT_TRUE(store.save_config(loaded).ok());
    EXPECT_EQ(read_file(home.file), valid);
    EXPECT_EQ(names_in(home.file.parent_path()), std::vector<std::string>{"config.json"});
}

} // namespace
} // namespace velmora::config
