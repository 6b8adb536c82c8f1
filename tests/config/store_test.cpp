#include "config/json_io.hpp"
#include "config/store.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sys/resource.h>
#include <unistd.h>

namespace velmora::config {
namespace {

namespace fs = std::filesystem;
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

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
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
        TempDir dir;
        const auto env = env_of({{"HOME", dir.path().string()}});
        const fs::path file = dir / ".velmora_serial_tool" / "config.json";
        fs::create_directories(file.parent_path());
        write_file(file, c.content);
        const LoadResult loaded = load_config(env);
        EXPECT_EQ(loaded.config, AppConfig{}) << c.name;
        EXPECT_EQ(loaded.invalid_file.has_value(), c.invalid) << c.name;
        if (c.invalid) {
            EXPECT_EQ(*loaded.invalid_file, file) << c.name;
        }
        EXPECT_EQ(read_file(file), c.content) << c.name << ": loading changed the file";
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

    AppConfig big = two_sessions();
    for (int i = 0; i < 200; ++i) big.sessions.push_back(big.sessions[0]);
    ASSERT_GT(write_config(big).size(), 8192u);

    ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const SaveResult saved = save_config(big, env);
    ::setrlimit(RLIMIT_FSIZE, &old);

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

} // namespace
} // namespace velmora::config
