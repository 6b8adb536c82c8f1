// What an executable contains, read from the map its linker wrote (velmora-serial.map beside
// it), and which licence each part needs in the packages. The package tests hold the Debian
// copyright file and the Windows licenses folder against it, so a library linked in without
// its licence, or a licence left behind for a library no longer linked, fails a test.
//
// A part is what the packages name: "imgui", "glfw", "gcc-runtime", ... (the Component names
// of assets/licenses/components). Every input of the link must be accounted for: the
// project's own objects (a file of the same name in its src/<library> folder), the
// third-party archives and objects the rules below know, and the system's start-up files and
// libraries that Debian's own packages cover. Anything else is reported as unknown.
#pragma once

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::test {

// One input the linker took: an archive member ("lib.a", "member.o"), or an object file
// named on the command line (archive empty).
struct LinkInput {
    std::string archive;
    std::string member;
};

// The inputs of a GNU ld map: the archive members of "Archive member included to satisfy
// reference by file", and the object files of its LOAD lines. Paths come without "..".
inline std::vector<LinkInput> link_inputs(const std::string& map) {
    auto normal = [](const std::string& p) {
        return std::filesystem::path(p).lexically_normal().string();
    };
    std::vector<LinkInput> inputs;
    std::istringstream lines(map);
    static const std::regex member(R"(^(\S+\.a)\(([^)]+)\))");
    bool in_members = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Archive member included", 0) == 0) {
            in_members = true;
            continue;
        }
        if (line.rfind("Discarded input sections", 0) == 0 ||
            line.rfind("Allocating common symbols", 0) == 0 ||
            line.rfind("Memory Configuration", 0) == 0)
            in_members = false;
        std::smatch m;
        if (in_members && std::regex_search(line, m, member)) {
            inputs.push_back({normal(m[1]), m[2]});
        } else if (line.rfind("LOAD ", 0) == 0) {
            const std::string file = line.substr(5);
            if (file.ends_with(".o") || file.ends_with(".obj") || file.ends_with(".res"))
                inputs.push_back({"", normal(file)});
        }
    }
    return inputs;
}

enum class Platform { Linux, Windows };

struct PartRule {
    Platform platform;
    const char* archive; // regex on the archive's path ("" for an object on the command line)
    const char* member;  // regex on the member's (or the object's) name
    std::vector<std::string> parts; // what it brings in; empty: covered by the system's packages
};

// Third-party and system inputs, checked in order; every rule that matches adds its parts.
inline const std::vector<PartRule>& part_rules() {
    using P = Platform;
    // Object names of the MinGW-w64 runtime's gdtoa and of Keith Marshall's printf family,
    // as its libmingwex.a names them (lib64_libmingwex_a-<source>.o).
    static const std::string mingwex = R"(lib64_libmingwex_a-)";
    static const std::string gdtoa =
        mingwex + R"((arithchk|dmisc|dtoa|g__fmt|g_dfmt|g_ffmt|g_xfmt|gdtoa|gethex|gmisc|)"
                  R"(hd_init|hexnan|misc|qnan|smisc|strtodg|strtodnrp|strtof|strtopx|sum|ulp)\.o)";
    static const std::string pformat =
        mingwex + R"(mingw_(pformatw?|fprintf|printf|snprintf|sprintf|vfprintf|vprintf|)"
                  R"(vsnprintf|vsprintf|basename|dirname)\.o)";
    static const std::vector<PartRule> rules = {
        // Linux: Debian's static Dear ImGui, with stb_textedit in its widgets.
        {P::Linux, R"((^|/)libimgui\.a$)", ".*", {"imgui"}},
        {P::Linux, R"((^|/)libimgui\.a$)", R"(^imgui_widgets\.o$)", {"stb"}},
        // The C library's and the compiler's start-up files and static helpers, in every
        // program: covered by libc6's and GCC's own packages.
        {P::Linux, R"(^/usr/lib/x86_64-linux-gnu/libc_nonshared\.a$)", ".*", {}},
        {P::Linux, R"(^/usr/lib/gcc/x86_64-linux-gnu/[0-9]+/lib[^/]+\.a$)", ".*", {}},
        {P::Linux, "", R"(^/usr/lib/.*/(S?crt1|crti|crtn|crtbeginS?|crtendS?)\.o$)", {}},

        // Windows: Dear ImGui and GLFW compiled from their sources, stb in ImGui's drawing
        // (stb_truetype, stb_rectpack) and widgets (stb_textedit).
        {P::Windows, R"((^|/)libvelmora_imgui\.a$)", ".*", {"imgui"}},
        {P::Windows,
         R"((^|/)libvelmora_imgui\.a$)",
         R"(^imgui_(draw|widgets)\.cpp\.obj$)",
         {"stb"}},
        {P::Windows,
         R"((^|/)libvelmora_imgui\.a$)",
         R"(^imgui_impl_opengl3\.cpp\.obj$)",
         {"imgl3w"}},
        {P::Windows, R"((^|/)glfw/src/libglfw3\.a$)", ".*", {"glfw"}},
        // libvterm compiled from Debian's source package (its character widths, unicode.c,
        // under Markus Kuhn's notice).
        {P::Windows, R"((^|/)libvelmora_libvterm\.a$)", ".*", {"libvterm"}},
        // MinGW-w64: winpthreads, and the runtime with its gdtoa and printf parts.
        {P::Windows, R"(^/usr/x86_64-w64-mingw32/lib/lib(win)?pthread\.a$)", ".*", {"winpthreads"}},
        {P::Windows,
         R"(^/usr/x86_64-w64-mingw32/lib/lib(?!(win)?pthread\.a$)[^/]+\.a$)",
         ".*",
         {"mingw-w64-runtime"}},
        {P::Windows,
         R"(^/usr/x86_64-w64-mingw32/lib/libmingwex\.a$)",
         gdtoa.c_str(),
         {"mingw-w64-gdtoa"}},
        // Its floating-point formatting follows David M. Gay's sample code, under gdtoa's terms.
        {P::Windows,
         R"(^/usr/x86_64-w64-mingw32/lib/libmingwex\.a$)",
         pformat.c_str(),
         {"mingw-w64-pformat", "mingw-w64-gdtoa"}},
        {P::Windows, "", R"(^/usr/x86_64-w64-mingw32/lib/[^/]+\.o$)", {"mingw-w64-runtime"}},
        // GCC's runtime: libstdc++, libgcc, libgcc_eh and the start-up objects.
        {P::Windows, R"(^/usr/lib/gcc/x86_64-w64-mingw32/[^/]+/[^/]+\.a$)", ".*", {"gcc-runtime"}},
        {P::Windows, "", R"(^/usr/lib/gcc/x86_64-w64-mingw32/[^/]+/[^/]+\.o$)", {"gcc-runtime"}},
    };
    return rules;
}

// What `map` (the linker map of an executable built from the sources at `source_root`) says
// the executable contains. Inputs that no rule and no source file account for go to `unknown`.
inline std::set<std::string> parts_of_link(const std::string& map, Platform platform,
                                           const std::filesystem::path& source_root,
                                           std::vector<std::string>& unknown) {
    std::set<std::string> parts;
    // The project's own libraries: src/<lib>/libvelmora_<lib>.a of the build tree, whose
    // members are named after their sources (window.cpp.o, port_win32.cpp.obj); the program's
    // entry and resources compiled into the executable itself.
    static const std::regex own_archive(R"((^|/)src/([a-z_]+)/libvelmora_([a-z_]+)\.a$)");
    static const std::regex own_member(R"(^(.+\.(cpp|c))\.(o|obj)$)");
    static const std::regex own_object(
        R"((^|/)src/([a-z_]+)/CMakeFiles/[^/]+\.dir/(.+\.(cpp|c|rc))\.(o|obj|res)$)");
    // Generated and third-party sources that the project's libraries compile in.
    struct Compiled {
        const char* member;
        std::vector<std::string> parts;
    };
    static const std::vector<Compiled> compiled = {
        {R"(^font_data\.c\.(o|obj)$)", {"noto-cjk"}},
        {R"(^icon_data\.c\.(o|obj)$)", {"velmora-serial"}}, // rendered from assets/velmora.svg
        {R"(^imgui_impl_opengl3\.cpp\.(o|obj)$)", {"imgui", "imgl3w"}},
        {R"(^imgui_impl_[a-z0-9]+\.cpp\.(o|obj)$)", {"imgui"}},
    };
    for (const LinkInput& in : link_inputs(map)) {
        std::smatch m;
        bool known = false;
        if (std::regex_search(in.archive, m, own_archive) && m[2] == m[3]) {
            const std::string lib = m[2];
            std::smatch mm;
            for (const Compiled& c : compiled)
                if (std::regex_search(in.member, std::regex(c.member))) {
                    parts.insert(c.parts.begin(), c.parts.end());
                    known = true;
                }
            if (!known && std::regex_match(in.member, mm, own_member) &&
                std::filesystem::is_regular_file(source_root / "src" / lib / mm[1].str())) {
                parts.insert("velmora-serial");
                known = true;
            }
        } else if (in.archive.empty() && std::regex_search(in.member, m, own_object)) {
            const std::filesystem::path src = source_root / "src" / m[2].str() / m[3].str();
            const std::filesystem::path assets = source_root / "assets";
            // The Windows resources are made from a template in assets/.
            if (std::filesystem::is_regular_file(src) ||
                (m[4] == "rc" && std::filesystem::is_regular_file(assets / (m[3].str() + ".in")))) {
                parts.insert("velmora-serial");
                known = true;
            }
        }
        for (const PartRule& rule : part_rules()) {
            if (rule.platform != platform || in.archive.empty() != (*rule.archive == '\0'))
                continue;
            if (!in.archive.empty() && !std::regex_search(in.archive, std::regex(rule.archive)))
                continue;
            if (!std::regex_search(in.member, std::regex(rule.member))) continue;
            parts.insert(rule.parts.begin(), rule.parts.end());
            known = true;
        }
        if (!known)
            unknown.push_back(in.archive.empty() ? in.member : in.archive + "(" + in.member + ")");
    }
    // nlohmann json is header-only: its code is in the project's objects, under its namespace.
    if (map.find("8nlohmann") != std::string::npos) parts.insert("nlohmann-json");
    return parts;
}

} // namespace velmora::test
