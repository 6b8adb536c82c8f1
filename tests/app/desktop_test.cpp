// The program as a Linux desktop gets it: the tree `cmake --install` lays out (checked with
// the desktop's own validators), the embedded window icon, the Debian package, and that
// package installed with apt, started from its desktop entry and removed again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/window_icon.hpp"
#include "test_support.hpp"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// cpack and apt get more time than run_capture's default: both are slow on a loaded machine.
constexpr auto slow_limit = 240000ms;

// Runs a shell command with its standard error folded into the captured output.
std::pair<int, std::string> sh(const std::string& script, const TempDir& dir,
                               std::chrono::milliseconds limit = 60000ms) {
    return run_capture({"sh", "-c", "(" + script + ") 2>&1"}, dir, limit);
}

std::string quoted(const fs::path& p) {
    std::string q = "'";
    q += p.string();
    return q += "'";
}

// The keys of a desktop entry's [Desktop Entry] group.
std::map<std::string, std::string> desktop_entry_keys(const fs::path& file) {
    std::map<std::string, std::string> keys;
    std::istringstream in(read_file(file));
    std::string line;
    bool in_group = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[') {
            in_group = line == "[Desktop Entry]";
            continue;
        }
        const auto eq = line.find('=');
        if (in_group && eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

// What every install holds, relative to its prefix.
const std::vector<std::string> installed_files = {
    "bin/velmora-serial",
    "share/applications/velmora-serial.desktop",
    "share/metainfo/io.velmora.serial.metainfo.xml",
    "share/icons/hicolor/scalable/apps/velmora-serial.svg",
    "share/icons/hicolor/16x16/apps/velmora-serial.png",
    "share/icons/hicolor/32x32/apps/velmora-serial.png",
    "share/icons/hicolor/48x48/apps/velmora-serial.png",
    "share/icons/hicolor/64x64/apps/velmora-serial.png",
    "share/icons/hicolor/128x128/apps/velmora-serial.png",
    "share/icons/hicolor/256x256/apps/velmora-serial.png",
    "share/doc/velmora-serial/noto-cjk-OFL-1.1.txt",
    "share/doc/velmora-serial/imgui-MIT.txt",
    "share/doc/velmora-serial/nlohmann-json-MIT.txt",
};

// ---- The installed tree ----------------------------------------------------------------

class DesktopInstall : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        prefix_ = new fs::path(dir_->path() / "prefix");
        install_ = new std::pair<int, std::string>(sh(std::string(VELMORA_CMAKE) + " --install " +
                                                          quoted(VELMORA_BINARY_DIR) +
                                                          " --prefix " + quoted(*prefix_),
                                                      *dir_, slow_limit));
    }
    static void TearDownTestSuite() {
        delete install_;
        delete prefix_;
        delete dir_;
    }
    void SetUp() override { ASSERT_EQ(install_->first, 0) << install_->second; }

    static TempDir* dir_;
    static fs::path* prefix_;
    static std::pair<int, std::string>* install_;
};
TempDir* DesktopInstall::dir_ = nullptr;
fs::path* DesktopInstall::prefix_ = nullptr;
std::pair<int, std::string>* DesktopInstall::install_ = nullptr;

TEST_F(DesktopInstall, LaysOutEveryFileADesktopLooksFor) {
    for (const std::string& rel : installed_files) {
        const fs::path p = *prefix_ / rel;
        ASSERT_TRUE(fs::is_regular_file(p)) << rel << " is not installed";
        EXPECT_GT(fs::file_size(p), 0u) << rel;
    }
    EXPECT_EQ(::access((*prefix_ / "bin/velmora-serial").c_str(), X_OK), 0);
    // Nothing else: no libraries, headers or test programs of the build come along.
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(*prefix_))
        if (e.is_regular_file()) ++files;
    EXPECT_EQ(files, installed_files.size());
}

TEST_F(DesktopInstall, DesktopEntryPassesItsValidatorAndNamesTheInstalledProgramAndIcon) {
    if (!have_program("desktop-file-validate"))
        GTEST_SKIP() << "desktop-file-validate is not installed (desktop-file-utils)";
    const fs::path entry = *prefix_ / "share/applications/velmora-serial.desktop";
    // The validator prints nothing for a clean file, and its hints too for a doubtful one.
    EXPECT_EQ(sh("desktop-file-validate " + quoted(entry), *dir_),
              std::make_pair(0, std::string()));

    auto keys = desktop_entry_keys(entry);
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Name"], "Velmora串口工具");
    EXPECT_EQ(keys["Categories"], "Development;Electronics;");
    EXPECT_EQ(keys["Terminal"], "false");
    EXPECT_NE(keys["Comment"].find("Serial-port terminal"), std::string::npos) << keys["Comment"];
    EXPECT_NE(keys["Comment[zh_CN]"].find("串口"), std::string::npos) << keys["Comment[zh_CN]"];
    // The launcher finds the program on PATH and the icon in the theme by these names.
    EXPECT_TRUE(fs::is_regular_file(*prefix_ / "bin" / keys["Exec"])) << keys["Exec"];
    EXPECT_TRUE(
        fs::is_regular_file(*prefix_ / "share/icons/hicolor/48x48/apps" / (keys["Icon"] + ".png")))
        << keys["Icon"];
    // The window's class, which is the program's title, ties the running window to the entry.
    EXPECT_EQ(keys["StartupWMClass"], "Velmora串口工具");
}

TEST_F(DesktopInstall, MetainfoPassesAppstreamValidationWithTheProgramsVersion) {
    if (!have_program("appstreamcli")) GTEST_SKIP() << "appstreamcli is not installed (appstream)";
    const fs::path metainfo = *prefix_ / "share/metainfo/io.velmora.serial.metainfo.xml";
    auto [rc, out] = sh("appstreamcli validate --no-net --pedantic " + quoted(metainfo), *dir_);
    EXPECT_EQ(rc, 0) << out;
    // Pedantic validation names even an informational remark; a clean file has none.
    EXPECT_EQ(out.find("I: "), std::string::npos) << out;
    EXPECT_EQ(out.find("W: "), std::string::npos) << out;

    const std::string xml = read_file(metainfo);
    EXPECT_NE(xml.find("<release version=\"" VELMORA_VERSION "\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<launchable type=\"desktop-id\">velmora-serial.desktop</launchable>"),
              std::string::npos);
    EXPECT_NE(xml.find("<binary>velmora-serial</binary>"), std::string::npos);
}

TEST_F(DesktopInstall, IconsAreRenderedAtTheirSizesWithTransparentCorners) {
    if (!have_program("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const std::string n = std::to_string(size);
        const fs::path png =
            *prefix_ / ("share/icons/hicolor/" + n + "x" + n + "/apps/velmora-serial.png");
        // "<width> <height> <alpha of a corner> <alpha of the centre>"
        auto [rc, out] = sh("convert " + quoted(png) +
                                " -format '%w %h %[fx:p{0,0}.a] %[fx:p{w/2,h/2}.a]' info:",
                            *dir_);
        EXPECT_EQ(rc, 0) << out;
        EXPECT_EQ(out, n + " " + n + " 0 1") << png;
    }
    const std::string svg =
        read_file(*prefix_ / "share/icons/hicolor/scalable/apps/velmora-serial.svg");
    EXPECT_EQ(svg, read_file(fs::path(VELMORA_SOURCE_ROOT) / "assets/velmora.svg"));
}

TEST_F(DesktopInstall, LicencesOfWhatTheExecutableEmbedsAreInstalledInFull) {
    const struct {
        const char* file;
        std::vector<std::string> phrases;
    } cases[] = {
        {"noto-cjk-OFL-1.1.txt",
         {"Noto Sans CJK", "SIL OPEN FONT LICENSE Version 1.1", "PERMISSION & CONDITIONS",
          "OTHER DEALINGS IN THE FONT SOFTWARE."}},
        {"imgui-MIT.txt",
         {"Dear ImGui", "Copyright (c) 2014-2021 Omar Cornut", "Permission is hereby granted",
          "SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE."}},
        {"nlohmann-json-MIT.txt",
         {"nlohmann json", "Copyright (c) 2013-2022 Niels Lohmann", "Permission is hereby granted",
          "OTHER DEALINGS IN THE\nSOFTWARE."}},
    };
    for (const auto& c : cases) {
        const std::string text = read_file(*prefix_ / "share/doc/velmora-serial" / c.file);
        for (const std::string& phrase : c.phrases)
            EXPECT_NE(text.find(phrase), std::string::npos) << c.file << ": " << phrase;
    }
}

// ---- The window icon -------------------------------------------------------------------

TEST(WindowIcon, EmbeddedImagesDecodeToSquareIconsWithTransparentCorners) {
    std::vector<app::IconImage> images = app::window_icon_images();
    std::vector<int> sizes;
    for (const app::IconImage& image : images) {
        sizes.push_back(image.width);
        EXPECT_EQ(image.height, image.width);
        ASSERT_EQ(image.rgba.size(), static_cast<size_t>(image.width) * image.height * 4);
        const size_t centre =
            (static_cast<size_t>(image.height / 2) * image.width + image.width / 2) * 4;
        EXPECT_EQ(image.rgba[3], 0) << "corner of the " << image.width << " px icon";
        EXPECT_EQ(image.rgba[centre + 3], 255) << "centre of the " << image.width << " px icon";
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 64, 128}));
}

// ---- The Debian package ----------------------------------------------------------------

const std::string deb_name = "velmora-serial_" VELMORA_VERSION "_amd64.deb";

// Builds the package from the test's build tree into `out`; the package's path, or empty.
fs::path build_package(const TempDir& dir, const fs::path& out, std::string& log) {
    auto [rc, text] = sh("cd " + quoted(VELMORA_BINARY_DIR) + " && " + VELMORA_CPACK +
                             " -G DEB -B " + quoted(out),
                         dir, slow_limit);
    log = text;
    const fs::path deb = out / deb_name;
    return rc == 0 && fs::is_regular_file(deb) ? deb : fs::path();
}

TEST(DebianPackage, IsBuiltWithComputedDependenciesAndHoldsTheInstalledTree) {
    if (!have_program("dpkg-deb") || !have_program("dpkg-shlibdeps"))
        GTEST_SKIP() << "dpkg-deb and dpkg-shlibdeps (dpkg-dev) are needed to build the package";
    TempDir dir;
    std::string log;
    const fs::path deb = build_package(dir, dir / "out", log);
    ASSERT_FALSE(deb.empty()) << log;

    auto field = [&](const std::string& name) {
        auto [rc, out] = sh("dpkg-deb -f " + quoted(deb) + " " + name, dir);
        EXPECT_EQ(rc, 0) << out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    };
    EXPECT_EQ(field("Package"), "velmora-serial");
    EXPECT_EQ(field("Version"), VELMORA_VERSION);
    EXPECT_EQ(field("Architecture"), "amd64");
    // Computed from the executable's libraries: the build names none of them.
    const std::string depends = field("Depends");
    for (const char* lib : {"libc6", "libstdc++6", "libglfw3", "libgtk-3-0", "libgl1"})
        EXPECT_NE(depends.find(lib), std::string::npos) << lib << " missing from: " << depends;

    auto [rc, listing] = sh("dpkg-deb -c " + quoted(deb), dir);
    ASSERT_EQ(rc, 0) << listing;
    std::cout << listing; // the package's contents, for the test log
    for (const std::string& rel : installed_files)
        EXPECT_NE(listing.find(" ./usr/" + rel + "\n"), std::string::npos) << rel;
    // The packed program is stripped: no debug sections in what users download.
    auto [rc_x, sections] =
        sh("dpkg-deb --fsys-tarfile " + quoted(deb) + " | tar -xO ./usr/bin/velmora-serial > " +
               quoted(dir / "exe") + " && objdump -h " + quoted(dir / "exe"),
           dir);
    ASSERT_EQ(rc_x, 0) << sections;
    EXPECT_EQ(sections.find(".debug_info"), std::string::npos);
}

// Serialises the test across parallel runs on one machine (several build trees may run their
// suites at once): only one of them installs and removes the package at a time.
class MachineLock {
  public:
    MachineLock() : fd_(::open("/tmp/velmora-serial-package-test.lock", O_RDWR | O_CREAT, 0666)) {
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~MachineLock() {
        if (fd_ >= 0) ::close(fd_);
    }

  private:
    int fd_;
};

bool package_installed(const TempDir& dir) {
    auto [rc, out] = sh("dpkg-query -W -f='${Status}' velmora-serial", dir);
    return rc == 0 && out.find("install ok installed") != std::string::npos;
}

TEST(DebianPackage, InstallsWithAptStartsFromItsDesktopEntryAndRemovesCleanly) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "installing a package needs root; this test runs as a user";
    for (const char* p : {"apt-get", "dpkg-deb", "dpkg-shlibdeps", "Xvfb", "gio"})
        if (!have_program(p)) GTEST_SKIP() << p << " is not installed";
    MachineLock lock;
    TempDir dir;
    if (package_installed(dir))
        GTEST_SKIP() << "a velmora-serial package is already installed on this machine; the test "
                        "leaves it alone";
    std::string log;
    const fs::path deb = build_package(dir, dir / "out", log);
    ASSERT_FALSE(deb.empty()) << log;

    // Every dependency must resolve; the test installs only when they are all present, so it
    // never downloads anything.
    const std::string apt = "DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=180 ";
    auto [rc_sim, simulated] =
        sh(apt + "install -s --no-install-recommends " + quoted(deb), dir, slow_limit);
    ASSERT_EQ(rc_sim, 0) << simulated;
    std::istringstream sim(simulated);
    std::vector<std::string> others;
    for (std::string line; std::getline(sim, line);)
        if (line.rfind("Inst ", 0) == 0 && line.rfind("Inst velmora-serial ", 0) != 0)
            others.push_back(line);
    if (!others.empty())
        GTEST_SKIP() << "installing would also fetch " << others.size()
                     << " packages from the network, for example: " << others.front();

    // Removed again whatever happens below.
    struct Removal {
        const TempDir& dir;
        std::string apt;
        ~Removal() { sh(apt + "remove -y velmora-serial", dir, slow_limit); }
    } removal{dir, apt};
    auto [rc_inst, installing] =
        sh(apt + "install -y --no-install-recommends " + quoted(deb), dir, slow_limit);
    ASSERT_EQ(rc_inst, 0) << installing;
    ASSERT_TRUE(package_installed(dir));

    auto [rc_list, list] = sh("dpkg -L velmora-serial", dir);
    ASSERT_EQ(rc_list, 0) << list;
    std::vector<fs::path> files;
    std::istringstream listed(list);
    for (std::string line; std::getline(listed, line);)
        if (fs::is_regular_file(line)) files.push_back(line);
    EXPECT_EQ(files.size(), installed_files.size()) << list;
    for (const std::string& rel : installed_files)
        EXPECT_TRUE(fs::is_regular_file("/usr/" + rel)) << rel;

    // Started the way a desktop starts it, from the entry, on a virtual display; a user's
    // close ends it, and the configuration it saves on the way out shows a clean exit.
    {
        VirtualDisplay display;
        ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
        const std::string d = "DISPLAY=" + display.name();
        const std::string h = dir.path().string();
        auto [rc_launch, launched] =
            run_capture({"env", d, "HOME=" + h, "XDG_DATA_DIRS=/usr/share", "gio", "launch",
                         "/usr/share/applications/velmora-serial.desktop"},
                        dir, slow_limit);
        ASSERT_EQ(rc_launch, 0) << launched;
        auto probe = [&](const std::string& cmd, const std::string& arg) {
            return run_capture({"env", d, VELMORA_X11_PROBE, cmd, arg}, dir);
        };
        std::string id;
        ASSERT_TRUE(wait_until(
            [&] {
                auto [rc, out] = probe("find", "Velmora串口工具");
                if (rc == 0) id = out.substr(0, out.find('\n'));
                return rc == 0;
            },
            30000ms))
            << "the installed program opened no window";
        ASSERT_EQ(probe("close", id).first, 0);
        EXPECT_TRUE(wait_until([&] { return fs::exists(dir / ".velmora_serial_tool/config.json"); },
                               30000ms))
            << "the program did not save its configuration on closing";
        EXPECT_TRUE(
            wait_until([&] { return probe("find", "Velmora串口工具").first == 1; }, 30000ms))
            << "the window is still there";
    }

    auto [rc_rm, removing] = sh(apt + "remove -y velmora-serial", dir, slow_limit);
    ASSERT_EQ(rc_rm, 0) << removing;
    EXPECT_FALSE(package_installed(dir));
    for (const fs::path& f : files) EXPECT_FALSE(fs::exists(f)) << f << " is left after removal";
}

} // namespace
} // namespace velmora::test
