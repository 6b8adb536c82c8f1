#include "serial/port_list.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace velmora::serial {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::string read_attribute(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::string s;
    std::getline(f, s);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
    return s;
}

} // namespace

bool natural_less(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            std::size_t i_end = i, j_end = j;
            while (i_end < a.size() && is_digit(a[i_end])) ++i_end;
            while (j_end < b.size() && is_digit(b[j_end])) ++j_end;
            // Compare the values without converting: drop leading zeros, then the longer run
            // is larger, then digit by digit.
            std::size_t i_nz = i, j_nz = j;
            while (i_nz + 1 < i_end && a[i_nz] == '0') ++i_nz;
            while (j_nz + 1 < j_end && b[j_nz] == '0') ++j_nz;
            std::string_view da = a.substr(i_nz, i_end - i_nz);
            std::string_view db = b.substr(j_nz, j_end - j_nz);
            if (da.size() != db.size()) return da.size() < db.size();
            if (da != db) return da < db;
            // Equal values: fewer leading zeros first, so the order stays strict.
            if (i_end - i != j_end - j) return i_end - i < j_end - j;
            i = i_end;
            j = j_end;
            continue;
        }
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

Result<std::vector<std::string>> list_tty_ports(const std::filesystem::path& sysfs,
                                                const std::filesystem::path& dev) {
    std::error_code ec;
    std::filesystem::directory_iterator it(sysfs / "class" / "tty", ec);
    if (ec) return PortError{PortErrorKind::Other, ec.message()};
    std::vector<std::string> names;
    // Advanced with an error code: a listing that fails half way is a failure value, never an
    // exception out of the port layer.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) return PortError{PortErrorKind::Other, ec.message()};
        const auto& dir = it->path();
        std::error_code e;
        auto driver = std::filesystem::read_symlink(dir / "device" / "driver", e);
        if (e) {
            // Virtual terminals, pseudo-terminals and consoles have no device driver link.
            if (!std::filesystem::exists(dir / "device" / "driver", e)) continue;
        }
        // The serial core registers a fixed number of ports for the 8250 driver whether or
        // not a UART sits behind them; those report type 0 (PORT_UNKNOWN). Every serial-core
        // port has the attribute; older kernels link such ports straight to serial8250.
        std::string type = read_attribute(dir / "type");
        if (type == "0") continue;
        if (type.empty() && driver.filename() == "serial8250") continue;
        names.push_back((dev / dir.filename()).string());
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return natural_less(a, b); });
    return names;
}

std::vector<std::string> list_by_id_links(const std::filesystem::path& by_id_dir) {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(by_id_dir, ec);
    if (ec) return names;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code e;
        // status() follows the link: a dangling link (an adapter pulled a moment ago) or a
        // plain file is no port.
        if (std::filesystem::is_character_file(it->status(e))) names.push_back(it->path().string());
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return natural_less(a, b); });
    return names;
}

std::string typed_port_name(std::string_view typed, std::string_view home) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!typed.empty() && blank(typed.front())) typed.remove_prefix(1);
    while (!typed.empty() && blank(typed.back())) typed.remove_suffix(1);
    std::string name(typed);
    if (!home.empty() && (name == "~" || name.rfind("~/", 0) == 0)) {
        std::string_view rest = std::string_view(name).substr(1);
        std::string joined(home);
        if (!rest.empty() && !joined.empty() && joined.back() == '/') joined.pop_back();
        joined += rest;
        name = joined;
    }
    return name;
}

} // namespace velmora::serial
