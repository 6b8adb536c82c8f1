// The Windows release files as a user gets them: the archive (its read-me, the licence of
// every part that the link map shows in the executable, the same bytes when built again) and
// the installer under Wine (a silent install for the user or for all users, the program
// started from its Start-menu shortcut with its window, the entry of "Apps & features", and
// a silent uninstall that leaves no file of its own behind and the user's configuration in
// place).
//
// Run by scripts/test-windows.sh after scripts/package-windows.sh wrote the files; not a test
// of this build's ctest. It is handed the Windows build folder, the folder with the release
// files and Wine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "package_parts.hpp"
#include "test_support.hpp"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// What scripts/test-windows.sh hands over.
struct Setup {
    fs::path source = env_text("VELMORA_SOURCE_DIR");
    fs::path build = env_text("VELMORA_WINDOWS_BUILD"); // the cross build, with its link map
    fs::path dist = env_text("VELMORA_WINDOWS_DIST");   // what package-windows.sh wrote
    std::string version = env_text("VELMORA_VERSION");
    std::string wine = env_text("VELMORA_WINE");
    std::string wineserver = env_text("VELMORA_WINESERVER");
    std::string prefix = env_text("WINEPREFIX");
    fs::path archive() const { return dist / ("velmora-serial-" + version + "-win64.zip"); }
    fs::path installer() const { return dist / ("velmora-serial-" + version + "-win64-setup.exe"); }
    bool complete() const {
        return !source.empty() && !build.empty() && !dist.empty() && !version.empty();
    }
};

const Setup& setup() {
    static const Setup s;
    return s;
}

// The archive unpacked once per test program.
class WindowsArchive : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        if (setup().complete())
            unpacked_ = run_capture({"unzip", "-q", setup().archive().string(), "-d",
                                     (dir_->path() / "unpacked").string()},
                                    *dir_, 60000ms)
                            .first == 0;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(setup().complete()) << "run by scripts/test-windows.sh (VELMORA_SOURCE_DIR, "
                                           "VELMORA_WINDOWS_BUILD, VELMORA_WINDOWS_DIST, "
                                           "VELMORA_VERSION)";
        ASSERT_TRUE(unpacked_) << "could not unpack " << setup().archive();
    }
    static fs::path root() {
        return dir_->path() / "unpacked" / ("velmora-serial-" + setup().version + "-win64");
    }

    static TempDir* dir_;
    static bool unpacked_;
};
TempDir* WindowsArchive::dir_ = nullptr;
bool WindowsArchive::unpacked_ = false;

// Windows text as Notepad reads it best: a byte-order mark, CRLF line ends and no bare LF.
void expect_windows_text(const fs::path& file) {
    const std::string text = read_file(file);
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u) << file << " has no byte-order mark";
    size_t bare = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++bare;
    EXPECT_EQ(bare, 0u) << file << " has line ends without CR";
}

TEST_F(WindowsArchive, ReadMeTellsTheGraphicsItNeedsAndThatTheProgramIsNotSigned) {
    std::set<std::string> top;
    for (const auto& e : fs::directory_iterator(root())) top.insert(e.path().filename().string());
    EXPECT_EQ(top, (std::set<std::string>{"README.txt", "licenses", "velmora-serial.exe"}));
    const fs::path readme = root() / "README.txt";
    expect_windows_text(readme);
    const std::string text = read_file(readme);
    // Chinese first, then English, each with the sections a user looks for: the graphics the
    // program needs, what Windows says of a program without a signature, the configuration.
    const size_t english = text.find("Velmora Serial Tool " + setup().version);
    ASSERT_NE(english, std::string::npos);
    for (const char* phrase : {"显卡要求", "OpenGL", "没有数字签名", "SmartScreen", "“更多信息”",
                               "“仍要运行”", "%APPDATA%\\VelmoraSerialTool\\config.json"})
        EXPECT_LT(text.find(phrase), english) << phrase;
    for (const char* phrase : {"Graphics", "OpenGL", "Not signed", "SmartScreen", "\"More info\"",
                               "\"Run anyway\"", "%APPDATA%\\VelmoraSerialTool\\config.json"})
        EXPECT_NE(text.find(phrase, english), std::string::npos) << phrase;
    EXPECT_NE(text.find("velmora-serial-" + setup().version + "-win64-setup.exe"),
              std::string::npos)
        << "the read-me names the installer of this version";
    EXPECT_EQ(text.find("@VERSION@"), std::string::npos);
}

// The licence file of each part of the Windows executable and phrases of its text: the
// holder and the licence.
struct LicenceFile {
    const char* part;
    const char* file;
    std::vector<std::string> phrases;
};
const std::vector<LicenceFile> windows_licences = {
    {"velmora-serial", "velmora-serial.txt", {"Velmora串口工具 maintainers", "all rights"}},
    {"imgui", "imgui-MIT.txt", {"Omar Cornut", "Permission is hereby granted"}},
    {"stb",
     "stb-public-domain-or-MIT.txt",
     {"Sean Barrett", "released into the public domain", "Permission is hereby granted"}},
    {"imgl3w", "imgl3w-public-domain.txt", {"released into the public domain"}},
    {"imgl3w", "khronos-glcorearb-MIT.txt", {"The Khronos Group", "Permission is hereby granted"}},
    {"nlohmann-json",
     "nlohmann-json-MIT.txt",
     {"Niels Lohmann", "Florian Loitsch", "Bjoern Hoehrmann", "Permission is hereby granted"}},
    {"noto-cjk", "noto-cjk-OFL-1.1.txt", {"Adobe", "SIL OPEN FONT LICENSE Version 1.1"}},
    {"glfw", "glfw-Zlib.txt", {"Camilla Löwy", "This notice may not be removed"}},
    {"libvterm", "libvterm-MIT.txt", {"Paul Evans", "Permission is hereby granted"}},
    {"libvterm", "libvterm-Markus-Kuhn.txt", {"Markus Kuhn", "without fee is hereby granted"}},
    {"winpthreads", "winpthreads-MIT.txt", {"mingw-w64 project", "Permission is hereby granted"}},
    {"winpthreads",
     "winpthreads-BSD-3-clause-Lockless.txt",
     {"Lockless Inc.", "Redistribution and use in source and binary forms"}},
    {"mingw-w64-runtime",
     "mingw-w64-runtime-ZPL-2.1.txt",
     {"the mingw-w64 project", "Servicemarks (sm) or Trademarks (tm)"}},
    {"mingw-w64-gdtoa", "mingw-w64-gdtoa-Lucent.txt", {"Lucent Technologies", "David M. Gay"}},
    {"mingw-w64-pformat",
     "mingw-w64-pformat-Keith-Marshall.txt",
     {"Keith Marshall", "without restriction of copyright"}},
    {"gcc-runtime",
     "gcc-runtime-GPL-3+-with-GCC-exception-3.1.txt",
     {"GCC RUNTIME LIBRARY EXCEPTION", "GNU GENERAL PUBLIC LICENSE", "Version 3, 29 June 2007"}},
};

TEST_F(WindowsArchive, LicencesFolderHoldsTheLicenceOfEveryPartTheLinkerPutIntoTheExecutable) {
    const std::string map = read_file(setup().build / "velmora-serial.map");
    ASSERT_FALSE(map.empty()) << "the link writes velmora-serial.map beside the executable";
    std::vector<std::string> unknown;
    const std::set<std::string> parts =
        parts_of_link(map, Platform::Windows, setup().source, unknown);
    EXPECT_TRUE(unknown.empty()) << "inputs of the link that no part accounts for (add them to "
                                    "assets/licenses/components and tests/app/package_parts.hpp): "
                                 << ::testing::PrintToString(unknown);
    // What the executable is known to hold, whatever the map's details: the statically
    // linked runtime and threads library among them.
    for (const char* p : {"velmora-serial", "imgui", "stb", "imgl3w", "nlohmann-json", "noto-cjk",
                          "glfw", "libvterm", "winpthreads", "mingw-w64-runtime", "gcc-runtime"})
        EXPECT_TRUE(parts.contains(p)) << p << " not found in the link map";

    std::set<std::string> files;
    for (const auto& e : fs::directory_iterator(root() / "licenses"))
        files.insert(e.path().filename().string());
    std::set<std::string> wanted;
    for (const LicenceFile& l : windows_licences) {
        if (!parts.contains(l.part)) continue;
        wanted.insert(l.file);
        const fs::path file = root() / "licenses" / l.file;
        ASSERT_TRUE(fs::is_regular_file(file)) << l.part << ": no licenses/" << l.file;
        expect_windows_text(file);
        const std::string text = read_file(file);
        for (const std::string& phrase : l.phrases)
            EXPECT_NE(text.find(phrase), std::string::npos) << l.file << ": " << phrase;
        // One licence to a file, not a Debian copyright file of a whole source package.
        EXPECT_EQ(text.find("\nFiles: "), std::string::npos) << l.file;
        EXPECT_EQ(text.find("\nLicense: "), std::string::npos) << l.file;
    }
    for (const std::string& p : parts)
        EXPECT_TRUE(std::any_of(windows_licences.begin(), windows_licences.end(),
                                [&](const LicenceFile& l) { return p == l.part; }))
            << "the executable contains " << p << ", which no licence file covers";
    // And no licence of a part the executable does not contain.
    EXPECT_EQ(files, wanted);
}

TEST_F(WindowsArchive, IsTheSameBytesWhenBuiltAgainFromTheSameSources) {
    // Built again after a new link of the executable (a new time stamp in its header unless
    // the packaging sets it), some seconds later (new file times), with another umask (other
    // permissions) and in another time zone (zip writes local times).
    fs::remove(setup().build / "velmora-serial.exe");
    std::this_thread::sleep_for(2100ms); // zip keeps times to two seconds
    const fs::path again = dir_->path() / "again";
    auto [rc, out] =
        run_capture({"sh", "-c",
                     "umask 077 && cd \"$0\" && VELMORA_WINDOWS_BUILD=\"$1\" VELMORA_DIST=\"$2\" "
                     "TZ=Asia/Shanghai scripts/package-windows.sh 2>&1",
                     setup().source.string(), setup().build.string(), again.string()},
                    *dir_, 900000ms);
    ASSERT_EQ(rc, 0) << out;
    const fs::path archive = again / setup().archive().filename();
    const fs::path installer = again / setup().installer().filename();
    ASSERT_TRUE(fs::is_regular_file(archive)) << out;
    EXPECT_TRUE(read_file(archive) == read_file(setup().archive()))
        << setup().archive() << " and " << archive << " differ (cmp -l shows where)";
    EXPECT_TRUE(read_file(installer) == read_file(setup().installer()))
        << setup().installer() << " and " << installer << " differ";
}

// ---- The installer under Wine ------------------------------------------------------------

// One Wine server on a virtual display of the test's own for the whole suite (the installed
// program opens its window there).
class WindowsInstaller : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        if (!setup().complete() || setup().wine.empty() || setup().wineserver.empty() ||
            setup().prefix.empty() || !have_program("Xvfb"))
            return;
        display_ = std::make_unique<VirtualDisplay>();
        if (display_->name().empty()) return;
        run_capture({setup().wineserver, "-k"}, *dir_);
        run_capture({setup().wineserver, "-w"}, *dir_, 30000ms);
        run_capture(on_display({setup().wineserver, "-p"}), *dir_);
        ready_ = true;
    }
    static void TearDownTestSuite() {
        if (ready_) run_capture({setup().wineserver, "-k"}, *dir_);
        display_.reset();
        dir_.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(setup().complete() && !setup().wine.empty() && !setup().prefix.empty())
            << "run by scripts/test-windows.sh (VELMORA_WINE, VELMORA_WINESERVER, WINEPREFIX)";
        ASSERT_TRUE(ready_) << "no virtual display (Xvfb) or Wine server";
        ASSERT_TRUE(fs::is_regular_file(setup().installer())) << setup().installer();
    }

    static std::vector<std::string> on_display(std::vector<std::string> argv) {
        argv.insert(argv.begin(), {"env", "DISPLAY=" + display_->name()});
        return argv;
    }
    static std::pair<int, std::string> wine(std::vector<std::string> args,
                                            std::chrono::milliseconds limit = 120000ms) {
        args.insert(args.begin(), setup().wine);
        return run_capture(on_display(args), *dir_, limit);
    }
    // A Windows path of the prefix (C:\...) as a Unix path.
    static fs::path unix_path(const std::string& win) {
        if (win.size() < 3 || win[1] != ':') return {};
        std::string rest = win.substr(3);
        std::replace(rest.begin(), rest.end(), '\\', '/');
        const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(win[0])));
        return fs::path(setup().prefix) / "dosdevices" / (std::string(1, drive) + ":") / rest;
    }
    static fs::path folder_of(const std::string& variable) {
        auto [rc, out] = wine({"cmd", "/c", "echo", "%" + variable + "%"});
        return rc == 0 ? unix_path(trimmed(out)) : fs::path();
    }
    // The values of a registry key, or empty when it is not there.
    static std::map<std::string, std::string> registry(const std::string& key) {
        std::map<std::string, std::string> values;
        auto [rc, out] = wine({"reg", "query", key});
        if (rc != 0) return values;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(trimmed(line));
            std::string name, type;
            if (!(words >> name >> type) || type.rfind("REG_", 0) != 0) continue;
            std::string value;
            std::getline(words, value);
            values[name] = value.empty() ? value : value.substr(value.find_first_not_of(' '));
        }
        return values;
    }
    // Every regular file under the prefix's drive, relative to it.
    static std::set<std::string> files_of_drive() {
        std::set<std::string> files;
        const fs::path drive = fs::path(setup().prefix) / "drive_c";
        for (auto it = fs::recursive_directory_iterator(
                 drive, fs::directory_options::skip_permission_denied);
             it != fs::recursive_directory_iterator(); ++it)
            if (it->is_regular_file() && !it->is_symlink())
                files.insert(fs::relative(it->path(), drive).string());
        return files;
    }

    // Whether a process runs whose command line holds `needle` (a Wine program's command
    // line is its Windows path and arguments).
    static bool runs(const std::string& needle) {
        for (const auto& e : fs::directory_iterator("/proc")) {
            const std::string pid = e.path().filename().string();
            if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
            std::string cmdline = read_file(e.path() / "cmdline");
            std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
            if (cmdline.find(needle) != std::string::npos) return true;
        }
        return false;
    }

    std::string x11(const std::string& cmd, const std::string& arg) {
        auto [rc, out] =
            run_capture({"env", "DISPLAY=" + display_->name(), VELMORA_X11_PROBE, cmd, arg}, *dir_);
        return rc == 0 ? trimmed(out) : std::string();
    }

    static std::unique_ptr<TempDir> dir_;
    static std::unique_ptr<VirtualDisplay> display_;
    static bool ready_;
};
std::unique_ptr<TempDir> WindowsInstaller::dir_;
std::unique_ptr<VirtualDisplay> WindowsInstaller::display_;
bool WindowsInstaller::ready_ = false;

TEST_F(WindowsInstaller,
       InstallsSilentlyStartsFromItsShortcutAndUninstallsLeavingOnlyTheConfiguration) {
    const fs::path appdata = folder_of("APPDATA");
    const fs::path local_appdata = folder_of("LOCALAPPDATA");
    const fs::path program_files = folder_of("ProgramFiles");
    const fs::path program_data = folder_of("ProgramData");
    ASSERT_FALSE(appdata.empty() || local_appdata.empty() || program_files.empty() ||
                 program_data.empty());
    const std::string menu = "Microsoft/Windows/Start Menu/Programs/Velmora串口工具.lnk";
    const std::string uninstall_key =
        "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelmoraSerialTool";
    // For the user (what a user without administrator rights gets), and for all users (what
    // an elevated installer does: Wine's user is an administrator, so that is the default).
    const struct {
        const char* who;
        std::vector<std::string> options;
        fs::path folder;
        fs::path shortcut;
        std::string key;
        std::string users_option;
        bool by_hand; // the uninstaller started from its folder with /S alone
    } cases[] = {
        {"the current user",
         {"/S", "/CurrentUser"},
         local_appdata / "Programs/VelmoraSerialTool",
         appdata / menu,
         "HKCU" + uninstall_key,
         "/CurrentUser",
         true},
        {"all users",
         {"/S"},
         program_files / "VelmoraSerialTool",
         program_data / menu,
         "HKLM" + uninstall_key,
         "/AllUsers",
         false},
    };
    const fs::path config = appdata / "VelmoraSerialTool/config.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        fs::remove_all(config.parent_path());
        ASSERT_FALSE(fs::exists(c.folder)) << "left from an earlier run";
        const std::set<std::string> before = files_of_drive();

        std::vector<std::string> install = {setup().installer().string()};
        install.insert(install.end(), c.options.begin(), c.options.end());
        auto [rc, out] = wine(install, 300000ms);
        ASSERT_EQ(rc, 0) << out;
        // The program, its read-me and licences, the uninstaller; the shortcut; the entry.
        for (const char* f : {"velmora-serial.exe", "README.txt", "uninstall.exe",
                              "licenses/velmora-serial.txt", "licenses/glfw-Zlib.txt"})
            EXPECT_TRUE(fs::is_regular_file(c.folder / f)) << f;
        EXPECT_TRUE(fs::is_regular_file(c.shortcut)) << c.shortcut;
        auto entry = registry(c.key);
        EXPECT_EQ(entry["DisplayVersion"], setup().version);
        EXPECT_FALSE(entry["DisplayName"].empty()) << "no entry in Apps & features: " << c.key;
        EXPECT_NE(entry["UninstallString"].find("uninstall.exe\" " + c.users_option),
                  std::string::npos)
            << entry["UninstallString"];
        EXPECT_NE(entry["QuietUninstallString"].find("/S"), std::string::npos);
        EXPECT_NE(entry["InstallLocation"].find("VelmoraSerialTool"), std::string::npos);
        EXPECT_EQ(entry["NoModify"], "0x1");
        // The size shown there is the installed files' (about 40 MB, in KiB).
        EXPECT_GT(std::strtol(entry["EstimatedSize"].c_str(), nullptr, 16), 10000);

        // Started from the Start menu as a user starts it: its window comes up; the window
        // manager's close ends it after it saved the configuration.
        const fs::path err = dir_->path() / "program-stderr.txt";
        {
            int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            Child start(on_display({setup().wine, "start", "/unix", c.shortcut.string()}), -1, -1,
                        dir_->path(), fd);
            ::close(fd);
            EXPECT_EQ(start.wait(60000ms), 0) << read_file(err);
        }
        std::string id;
        EXPECT_TRUE(wait_until(
            [&] {
                id = x11("find", "Velmora串口工具");
                return !id.empty();
            },
            60000ms))
            << "the installed program opened no window: " << read_file(err);
        EXPECT_TRUE(runs("VelmoraSerialTool\\velmora-serial.exe"))
            << "the window is not the installed program's";
        if (!id.empty()) {
            // The window paints the interface (many colours: text, frames, the lamp), not an
            // empty rectangle; the picture stays for people to look at.
            const std::string picture = (artifacts_dir() / "wine_installed_window.png").string();
            std::string colours;
            EXPECT_TRUE(wait_until(
                [&] {
                    colours = run_capture({"sh", "-c",
                                           "import -display \"$0\" -window \"$1\" \"$2\" "
                                           "2>&1 && convert \"$2\" -format %k info: 2>&1",
                                           display_->name(), id, picture},
                                          *dir_, 60000ms)
                                  .second;
                    return std::atoi(colours.c_str()) > 100;
                },
                60000ms))
                << "the window shows no interface: " << colours;
            x11("close", id);
        }
        EXPECT_TRUE(
            wait_until([&] { return !runs("VelmoraSerialTool\\velmora-serial.exe"); }, 60000ms))
            << "the program did not end when its window was closed";
        EXPECT_TRUE(fs::is_regular_file(config)) << "the program saved no configuration";
        const std::string saved = read_file(config);

        // Uninstalled as "Apps & features" does it without asking: its quiet command, the
        // uninstaller's path in quotes and then its options. Or started by hand from its
        // folder, silently but without saying for whom: it finds that out from the entry
        // (Wine's user is an administrator, so a choice by elevation would be all users).
        const std::string quiet = entry["QuietUninstallString"];
        const size_t quote = quiet.find('"', 1);
        ASSERT_TRUE(quiet.size() > 2 && quiet[0] == '"' && quote != std::string::npos) << quiet;
        std::vector<std::string> uninstall = {quiet.substr(1, quote - 1)};
        if (c.by_hand) {
            uninstall.push_back("/S");
        } else {
            std::istringstream options(quiet.substr(quote + 1));
            for (std::string o; options >> o;) uninstall.push_back(o);
        }
        auto [rc_un, out_un] = wine(uninstall, 300000ms);
        EXPECT_EQ(rc_un, 0) << out_un;
        // The uninstaller goes on from a copy of itself in the temporary folder (~nsu*.tmp),
        // so that it can remove its own file: wait for that copy to end.
        EXPECT_TRUE(wait_until([&] { return !runs(".tmp\\Un.exe"); }, 120000ms))
            << "the uninstaller did not end";
        EXPECT_FALSE(fs::exists(c.folder)) << "still there after the uninstall: " << c.folder;
        EXPECT_TRUE(registry(c.key).empty()) << c.key;
        EXPECT_FALSE(fs::exists(c.shortcut));
        // Windows cannot delete a running program: the uninstaller's copy of itself is marked
        // for deletion at the next restart (as every NSIS uninstaller's is), which Wine does
        // on a restart of the prefix.
        auto [rc_boot, out_boot] = wine({"wineboot", "-r"}, 300000ms);
        EXPECT_EQ(rc_boot, 0) << out_boot;
        // Nothing of the program's own is left; the user's configuration is, as it was.
        EXPECT_EQ(read_file(config), saved);
        std::set<std::string> left;
        for (const std::string& f : files_of_drive())
            if (!before.contains(f)) left.insert(f);
        EXPECT_EQ(left, (std::set<std::string>{
                            fs::relative(config, fs::path(setup().prefix) / "drive_c").string()}));
    }
}

} // namespace
} // namespace velmora::test
