// The program as a Linux desktop gets it: the tree `cmake --install` lays out (checked with
// the desktop's own validators, man and Debian's copyright parser), the embedded window
// icon, the Debian package (checked with lintian), and that package installed with apt,
// started from its desktop entry and removed again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/window_icon.hpp"
#include "package_parts.hpp"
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
    "share/man/man1/velmora-serial.1.gz",
    "share/doc/velmora-serial/copyright",
    "share/doc/velmora-serial/changelog.gz",
};

// One paragraph of a Debian control-style file: field name -> value, continuation lines
// joined with "\n" and without their leading blank.
using Paragraph = std::map<std::string, std::string>;

std::vector<Paragraph> paragraphs(const std::string& text) {
    std::vector<Paragraph> out;
    std::istringstream in(text);
    Paragraph cur;
    std::string last;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) {
            if (!cur.empty()) out.push_back(std::move(cur));
            cur.clear();
        } else if (line.front() == ' ') {
            cur[last] += "\n" + (line == " ." ? std::string() : line.substr(1));
        } else if (const auto colon = line.find(':'); colon != std::string::npos) {
            last = line.substr(0, colon);
            const auto value = line.find_first_not_of(' ', colon + 1);
            cur[last] = value == std::string::npos ? "" : line.substr(value);
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

// The first line of a field (a License field's short name, before its text).
std::string first_line(const std::string& value) {
    return value.substr(0, value.find('\n'));
}

// The licence names of a License expression: "A", "A or B", "A and B".
std::vector<std::string> licence_names(const std::string& expr) {
    std::vector<std::string> names;
    std::istringstream words(expr);
    std::string name;
    for (std::string w; words >> w;) {
        if (w == "or" || w == "and") {
            names.push_back(name);
            name.clear();
        } else {
            name += (name.empty() ? "" : " ") + w;
        }
    }
    if (!name.empty()) names.push_back(name);
    return names;
}

// gunzip -c of a file; the text, or empty on failure.
std::string gunzipped(const fs::path& gz, const TempDir& dir) {
    auto [rc, out] = run_capture({"gzip", "-dc", gz.string()}, dir);
    return rc == 0 ? out : std::string();
}

// What the Debian copyright file says of each part of the Linux executable: a phrase of its
// Copyright field (the holder) and its License expression.
struct CopyrightOf {
    const char* part;
    const char* files;
    const char* holder;
    const char* license;
};
const std::vector<CopyrightOf> linux_parts = {
    {"velmora-serial", "*", "Velmora串口工具 maintainers", "velmora-serial"},
    {"imgui", "usr/lib/*/libimgui.a", "Omar Cornut", "Expat"},
    {"stb", "usr/include/imgui/imstb_*.h", "Sean Barrett", "public-domain or Expat"},
    {"imgl3w", "usr/include/imgui/backends/imgui_impl_opengl3_loader.h", "The Khronos Group",
     "public-domain and Expat"},
    {"nlohmann-json", "usr/include/nlohmann/*", "Niels Lohmann", "Expat"},
    {"noto-cjk", "usr/share/fonts/opentype/noto/NotoSansCJK-*.ttc", "Adobe", "OFL-1.1"},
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
    const fs::path copyright = *prefix_ / "share/doc/velmora-serial/copyright";
    const std::string text = read_file(copyright);
    // Debian's own parser of the machine-readable format, strict: a missing or misspelt field,
    // a paragraph out of place or a bad continuation line is an error.
    if (fs::exists("/usr/lib/python3/dist-packages/debian/copyright.py")) {
        auto [rc, out] =
            run_capture({"/usr/bin/python3", "-c",
                         "import sys\nfrom debian.copyright import Copyright\n"
                         "c = Copyright(open(sys.argv[1], encoding='utf-8'), strict=True)\n"
                         "print(len(list(c.all_files_paragraphs())), 'files paragraphs')",
                         copyright.string()},
                        *dir_);
        EXPECT_EQ(rc, 0) << out;
    } else {
        ADD_FAILURE() << "python3-debian is not installed (./setup.sh --tests)";
    }

    const std::vector<Paragraph> ps = paragraphs(text);
    ASSERT_FALSE(ps.empty());
    EXPECT_EQ(ps.front().at("Format"),
              "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
    // Every licence a Files paragraph names has its text in a paragraph of its own.
    std::map<std::string, std::string> texts;
    std::vector<std::string> named;
    for (const Paragraph& p : ps) {
        if (!p.contains("License")) continue;
        const std::string name = first_line(p.at("License"));
        if (p.contains("Files")) {
            EXPECT_TRUE(p.contains("Copyright")) << p.at("Files");
            for (const std::string& n : licence_names(name)) named.push_back(n);
        } else {
            EXPECT_FALSE(texts.contains(name)) << "licence " << name << " given twice";
            const std::string& value = p.at("License");
            texts[name] =
                value.find('\n') == std::string::npos ? "" : value.substr(value.find('\n') + 1);
        }
    }
    for (const std::string& n : named) {
        ASSERT_TRUE(texts.contains(n)) << "no text for licence " << n;
        EXPECT_GT(texts[n].size(), 100u) << n;
    }
    // The texts are whole: their first and last words.
    const struct {
        const char* license;
        std::vector<std::string> phrases;
    } cases[] = {
        {"OFL-1.1",
         {"SIL OPEN FONT LICENSE Version 1.1", "PERMISSION & CONDITIONS",
          "OTHER DEALINGS IN THE FONT SOFTWARE."}},
        {"Expat",
         {"Permission is hereby granted",
          "SOFTWARE OR THE USE OR OTHER DEALINGS IN THE\nSOFTWARE."}},
        {"public-domain", {"released into the public domain", "OTHER DEALINGS IN THE SOFTWARE."}},
        {"velmora-serial", {"have not published a licence"}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(texts.contains(c.license)) << c.license;
        for (const std::string& phrase : c.phrases)
            EXPECT_NE(texts[c.license].find(phrase), std::string::npos)
                << c.license << ": " << phrase;
    }
}

TEST_F(DesktopInstall, CopyrightFileNamesEveryPartTheLinkerPutIntoTheExecutable) {
    const std::string map = read_file(fs::path(VELMORA_BINARY_DIR) / "velmora-serial.map");
    ASSERT_FALSE(map.empty()) << "the link writes velmora-serial.map beside the executable";
    std::vector<std::string> unknown;
    const std::set<std::string> parts =
        parts_of_link(map, Platform::Linux, VELMORA_SOURCE_ROOT, unknown);
    EXPECT_TRUE(unknown.empty()) << "inputs of the link that no part accounts for (add them to "
                                    "assets/licenses/components and tests/app/package_parts.hpp): "
                                 << ::testing::PrintToString(unknown);
    // What the executable is known to hold, whatever the map's details.
    for (const char* p : {"velmora-serial", "imgui", "stb", "imgl3w", "nlohmann-json", "noto-cjk"})
        EXPECT_TRUE(parts.contains(p)) << p << " not found in the link map";

    std::map<std::string, Paragraph> by_files;
    for (const Paragraph& p :
         paragraphs(read_file(*prefix_ / "share/doc/velmora-serial/copyright")))
        if (p.contains("Files")) by_files[first_line(p.at("Files"))] = p;
    std::set<std::string> expected;
    for (const CopyrightOf& c : linux_parts) {
        expected.insert(c.files);
        if (!parts.contains(c.part)) continue;
        ASSERT_TRUE(by_files.contains(c.files)) << c.part << ": no paragraph Files: " << c.files;
        const Paragraph& p = by_files[c.files];
        EXPECT_NE(p.at("Copyright").find(c.holder), std::string::npos) << c.part;
        EXPECT_EQ(first_line(p.at("License")), c.license) << c.part;
    }
    for (const std::string& p : parts)
        EXPECT_TRUE(std::any_of(linux_parts.begin(), linux_parts.end(),
                                [&](const CopyrightOf& c) { return p == c.part; }))
            << "the executable contains " << p << ", which the copyright file does not name";
    // And nothing that the executable does not contain.
    for (const auto& [files, p] : by_files) {
        const auto it = std::find_if(linux_parts.begin(), linux_parts.end(),
                                     [&](const CopyrightOf& c) { return files == c.files; });
        EXPECT_TRUE(it != linux_parts.end() && parts.contains(it->part))
            << "the copyright file names " << files << ", which the executable does not contain";
    }
}

TEST_F(DesktopInstall, ManualPageRendersCleanlyAndDescribesTheFilesAndEnvironmentItReads) {
    if (!have_program("man")) GTEST_SKIP() << "man is not installed (man-db)";
    const fs::path page = *prefix_ / "share/man/man1/velmora-serial.1.gz";
    // As lintian renders a page: every warning of groff and man shows on standard error.
    auto [rc, warnings] = sh("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z " +
                                 quoted(page) + " >/dev/null",
                             *dir_);
    EXPECT_EQ(rc, 0) << warnings;
    EXPECT_EQ(warnings, "");
    auto [rc_text, rendered] =
        sh("LC_ALL=C.UTF-8 MANWIDTH=200 man -l " + quoted(page) + " | col -b", *dir_);
    ASSERT_EQ(rc_text, 0) << rendered;
    // The header names this version; whatis finds the one-line description.
    EXPECT_NE(rendered.find("velmora-serial " VELMORA_VERSION), std::string::npos) << rendered;
    auto [rc_whatis, whatis] = sh("lexgrog " + quoted(page), *dir_);
    EXPECT_NE(whatis.find("velmora-serial - serial-port terminal"), std::string::npos) << whatis;
    for (const char* section :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "ENVIRONMENT", "EXIT STATUS"})
        EXPECT_NE(rendered.find(std::string("\n") + section + "\n"), std::string::npos) << section;
    // The configuration's places and the variables that choose them, as the store looks them
    // up, the variable that chooses the renderer, and Mesa's variable the program sets.
    for (const char* phrase : {".velmora_serial_tool/config.json", "config.json.invalid", "APPDATA",
                               "VelmoraSerialTool/config.json", "USERPROFILE", "HOME", "DISPLAY",
                               "LP_NUM_THREADS", "VELMORA_RENDERER", "Velmora串口工具", "dialout"})
        EXPECT_NE(rendered.find(phrase), std::string::npos) << phrase;
}

TEST_F(DesktopInstall, ChangelogIsCompressedLikeDebiansAndItsNewestEntryIsThisVersion) {
    const fs::path gz = *prefix_ / "share/doc/velmora-serial/changelog.gz";
    const std::string raw = read_file(gz);
    // gzip -9n: no file name and no time stamp in the header (the same input packs to the
    // same bytes), and the flag of the best compression.
    ASSERT_GE(raw.size(), 10u);
    EXPECT_EQ(raw.substr(0, 3), std::string("\x1f\x8b\x08", 3));
    EXPECT_EQ(raw[3] & 0x08, 0) << "a file name in the header";
    EXPECT_EQ(raw.substr(4, 4), std::string(4, '\0')) << "a time stamp in the header";
    EXPECT_EQ(raw[8], 2) << "not packed with gzip -9";
    const std::string text = gunzipped(gz, *dir_);
    EXPECT_EQ(text, read_file(fs::path(VELMORA_SOURCE_ROOT) / "assets/debian/changelog"));
    if (!have_program("dpkg-parsechangelog")) GTEST_SKIP() << "dpkg-dev is not installed";
    write_file(*dir_ / "changelog", text);
    auto [rc, version] =
        sh("dpkg-parsechangelog -l " + quoted(*dir_ / "changelog") + " -S Version", *dir_);
    EXPECT_EQ(rc, 0) << version;
    EXPECT_EQ(version, std::string(VELMORA_VERSION) + "\n")
        << "assets/debian/changelog needs an entry for the project's version";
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
    for (const char* lib : {"libc6", "libstdc++6", "libglfw3", "libgtk-3-0", "libgl1", "libvterm0"})
        EXPECT_NE(depends.find(lib), std::string::npos) << lib << " missing from: " << depends;

    // The members Debian's archive takes: the files compressed with xz (the control files
    // with gzip or xz).
    auto [rc_ar, members] = sh("ar t " + quoted(deb), dir);
    EXPECT_TRUE(members == "debian-binary\ncontrol.tar.gz\ndata.tar.xz\n" ||
                members == "debian-binary\ncontrol.tar.xz\ndata.tar.xz\n")
        << rc_ar << " " << members;
    // The description as Debian shows it: a summary, then lines under 80 characters.
    std::istringstream description(field("Description"));
    std::string line;
    ASSERT_TRUE(std::getline(description, line));
    EXPECT_EQ(line, "serial-port terminal for bringing up and debugging devices");
    int described = 0;
    while (std::getline(description, line)) {
        ++described;
        EXPECT_LT(line.size(), 80u) << line;
    }
    EXPECT_GE(described, 3);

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

    // Debian's own checks. Every error fails, and every warning except the accepted ones
    // below; the informational tags are printed for the log.
    if (!have_program("lintian")) {
        ADD_FAILURE() << "lintian is not installed (./setup.sh --tests)";
        return;
    }
    // Warnings accepted for this package, each with the reason (none so far).
    const std::set<std::string> accepted_warnings = {};
    auto [rc_lint, report] =
        sh("lintian --display-info --fail-on none " + quoted(deb), dir, slow_limit);
    ASSERT_EQ(rc_lint, 0) << report;
    std::cout << "lintian:\n" << report;
    std::istringstream tags(report);
    for (std::string tag_line; std::getline(tags, tag_line);) {
        // "E: velmora-serial: <tag> [<where>]"
        if (tag_line.size() < 3 || tag_line[1] != ':') continue;
        std::istringstream words(tag_line.substr(3));
        std::string package, tag;
        words >> package >> tag;
        if (tag_line[0] == 'E')
            ADD_FAILURE() << "lintian error: " << tag_line;
        else if (tag_line[0] == 'W' && !accepted_warnings.contains(tag))
            ADD_FAILURE() << "lintian warning: " << tag_line;
    }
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
