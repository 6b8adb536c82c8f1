// The configuration store on Windows: the folder lookup through the process environment
// (UTF-16 variables, backslash paths), saving and loading under a profile whose path is not
// ASCII, and a file the user made read-only.
#include "config/json_io.hpp"
#include "config/store.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <windows.h>

namespace velmora::config {
namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& p) {
    auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

// Sets the three variables the store looks at for one test and puts the old values back.
class ConfigStoreWin32 : public testing::Test {
  protected:
    static constexpr const wchar_t* names[] = {L"APPDATA", L"USERPROFILE", L"HOME"};

    void SetUp() override {
        for (auto* name : names) {
            wchar_t buffer[32768];
            DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
            saved_.emplace_back(n ? std::optional<std::wstring>(std::wstring(buffer, n))
                                  : std::nullopt);
            SetEnvironmentVariableW(name, nullptr);
        }
    }
    void TearDown() override {
        for (size_t i = 0; i < saved_.size(); ++i)
            SetEnvironmentVariableW(names[i], saved_[i] ? saved_[i]->c_str() : nullptr);
    }
    static void set(const wchar_t* name, const std::wstring& value) {
        ASSERT_TRUE(SetEnvironmentVariableW(name, value.c_str()));
    }
    static void unset(const wchar_t* name) { SetEnvironmentVariableW(name, nullptr); }

    static AppConfig sample(const std::string& label) {
        AppConfig config;
        SessionConfig session;
        session.port = "COM5";
        session.baud = 250000;
        session.quick.push_back({label, "AT\r\n", false});
        session.auto_reply_text = "收到";
        config.sessions.push_back(session);
        return config;
    }

    test::TempDir temp_;
    std::vector<std::optional<std::wstring>> saved_;
};

TEST_F(ConfigStoreWin32, FolderComesFromTheFirstVariableThatCounts) {
    const std::wstring base = temp_.path().wstring();
    set(L"APPDATA", base + L"\\应用数据");
    set(L"USERPROFILE", base + L"\\张三");
    set(L"HOME", base + L"\\home");
    auto path = config_path();
    ASSERT_TRUE(path);
    EXPECT_EQ(path->wstring(), base + L"\\应用数据\\VelmoraSerialTool\\config.json");

    // A lone surrogate is not Unicode text: the variable does not count.
    set(L"APPDATA", L"C:\\bad\xD800name");
    path = config_path();
    ASSERT_TRUE(path);
    EXPECT_EQ(path->wstring(), base + L"\\张三\\.velmora_serial_tool\\config.json");

    unset(L"APPDATA");
    unset(L"USERPROFILE");
    path = config_path();
    ASSERT_TRUE(path);
    EXPECT_EQ(path->wstring(), base + L"\\home\\.velmora_serial_tool\\config.json");

    unset(L"HOME");
    EXPECT_FALSE(config_path());
    auto saved = save_config(sample("x"));
    EXPECT_FALSE(saved.ok());
    EXPECT_EQ(saved.error, no_config_dir_text());
}

TEST_F(ConfigStoreWin32, SavesAndLoadsUnderAProfileWithChineseNames) {
    const std::wstring appdata = temp_.path().wstring() + L"\\用户 配置";
    set(L"APPDATA", appdata);
    const fs::path file = appdata + L"\\VelmoraSerialTool\\config.json";

    AppConfig config = sample("你好");
    auto saved = save_config(config);
    ASSERT_TRUE(saved.ok()) << saved.error;
    EXPECT_EQ(*saved.path, utf8(file));
    EXPECT_NE(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(load_config().config, config);

    // Saving again replaces the content, and leaves nothing else in the folder.
    config.sessions.push_back(SessionConfig{});
    ASSERT_TRUE(save_config(config).ok());
    EXPECT_EQ(load_config().config, config);
    size_t entries = 0;
    for (auto& e : fs::directory_iterator(file.parent_path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST_F(ConfigStoreWin32, ReadOnlyFileRefusesSaveWithTheSystemsMessage) {
    set(L"APPDATA", temp_.path().wstring());
    ASSERT_TRUE(save_config(sample("old")).ok());
    const fs::path file = *config_path();
    const std::string before = test::read_file(file);
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));

    auto saved = save_config(sample("new"));
    EXPECT_FALSE(saved.ok());
    wchar_t text[512] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   ERROR_ACCESS_DENIED, 0, text, 512, nullptr);
    std::wstring denied = text;
    while (!denied.empty() &&
           (denied.back() == L'\n' || denied.back() == L'\r' || denied.back() == L' '))
        denied.pop_back();
    EXPECT_EQ(saved.error, utf8(fs::path(denied)));
    EXPECT_EQ(test::read_file(file), before);

    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(ConfigStoreWin32, FolderThatCannotBeMadeGivesTheSystemsMessage) {
    // A file where the folder has to go.
    test::write_file(temp_ / "occupied", "x");
    set(L"APPDATA", (temp_ / "occupied").wstring());
    auto saved = save_config(sample("x"));
    EXPECT_FALSE(saved.ok());
    EXPECT_FALSE(saved.error.empty());
    EXPECT_EQ(test::read_file(temp_ / "occupied"), "x");
}

// A folder where the file goes is never read, moved aside or replaced: the save says so.
TEST_F(ConfigStoreWin32, FolderInTheFilesPlaceIsLeftAlone) {
    set(L"APPDATA", temp_.path().wstring());
    const fs::path file = *config_path();
    fs::create_directories(file / "inside");
    const LoadResult loaded = load_config();
    EXPECT_EQ(loaded.config, AppConfig{});
    EXPECT_FALSE(loaded.invalid_file);

    ConfigStore store;
    store.load_config();
    auto saved = store.save_config(sample("x"));
    EXPECT_FALSE(saved.ok());
    EXPECT_EQ(saved.error, not_regular_file_text(utf8(file)));
    EXPECT_TRUE(fs::is_directory(file / "inside"));
    size_t entries = 0;
    for (auto& e : fs::directory_iterator(file.parent_path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "nothing left beside it";
}

// Notepad's byte-order mark is skipped; the file is written back without it. A file beyond
// the size limit is not read and not moved aside.
TEST_F(ConfigStoreWin32, ByteOrderMarkAndSizeLimit) {
    set(L"APPDATA", temp_.path().wstring());
    const AppConfig config = sample("记事本");
    ASSERT_TRUE(save_config(config).ok());
    const fs::path file = *config_path();
    const std::string text = test::read_file(file);
    test::write_file(file, std::string(utf8_bom) + text);

    ConfigStore store;
    EXPECT_EQ(store.load_config(), config);
    ASSERT_TRUE(store.save_config(config).ok());
    EXPECT_EQ(test::read_file(file), text);

    fs::resize_file(file, max_config_size + 1);
    const LoadResult big = load_config();
    EXPECT_EQ(big.config, AppConfig{});
    EXPECT_FALSE(big.invalid_file);
    EXPECT_EQ(fs::file_size(file), max_config_size + 1);
}

// A rejected file is kept as config.json.invalid once the new file is in place.
TEST_F(ConfigStoreWin32, RejectedFileIsKeptBesideTheNewOne) {
    set(L"APPDATA", temp_.path().wstring());
    const fs::path file = *config_path();
    fs::create_directories(file.parent_path());
    test::write_file(file, "{\"sessions\": [}");
    test::write_file(fs::path(file) += L".invalid", "older leftover");
    ConfigStore store;
    EXPECT_EQ(store.load_config(), AppConfig{});
    ASSERT_TRUE(store.save_config(sample("new")).ok());
    EXPECT_EQ(load_config().config, sample("new"));
    EXPECT_EQ(test::read_file(fs::path(file) += L".invalid"), "{\"sessions\": [}");
}

// A value nested 87,000 levels deep overflowed the 1 MiB stack of Windows' main thread while
// the rejection was written (10,800 levels were enough). Read on the main thread here, the
// file is rejected like any bad value and kept as config.json.invalid at the first save.
TEST_F(ConfigStoreWin32, DeeplyNestedValueRejectsTheFileOnTheMainThreadsStack) {
    set(L"APPDATA", temp_.path().wstring());
    const fs::path file = *config_path();
    fs::create_directories(file.parent_path());
    std::string text = write_config(sample("深"));
    text.replace(text.find("250000"), 6, std::string(87'000, '['));
    test::write_file(file, text);
    ConfigStore store;
    EXPECT_EQ(store.load_config(), AppConfig{});
    EXPECT_FALSE(store.startup_notice());
    ASSERT_TRUE(store.save_config(sample("new")).ok());
    EXPECT_EQ(test::read_file(fs::path(file) += L".invalid"), text);
    EXPECT_EQ(load_config().config, sample("new"));
}

// A file larger than a start-up reads is never saved over in that run, and what interrupted
// saves left beside the file (their names only) goes at the start.
TEST_F(ConfigStoreWin32, FileThatCannotBeReadIsKeptAndStaleFilesGo) {
    set(L"APPDATA", temp_.path().wstring());
    const AppConfig config = sample("大");
    ASSERT_TRUE(save_config(config).ok());
    const fs::path file = *config_path();
    const fs::path folder = file.parent_path();
    test::write_file(folder / L"config.json.0123456789abcdef.tmp", "{");
    test::write_file(folder / L"config.json.tmp", "keep");
    fs::resize_file(file, max_config_size + 1);

    ConfigStore store;
    EXPECT_EQ(store.load_config(), AppConfig{});
    EXPECT_TRUE(store.startup_notice());
    EXPECT_FALSE(store.save_config(config).ok());
    EXPECT_EQ(fs::file_size(file), max_config_size + 1);
    EXPECT_FALSE(fs::exists(folder / L"config.json.0123456789abcdef.tmp"));
    EXPECT_EQ(test::read_file(folder / L"config.json.tmp"), "keep");
}

} // namespace
} // namespace velmora::config
