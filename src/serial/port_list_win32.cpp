#include "serial/port_list.hpp"

#include "base/system_text.hpp"
#include "base/utf16.hpp"

#include <windows.h>

namespace velmora::serial {

// Each value of the SERIALCOMM key maps a driver's device name to a COM name; the data is
// the name the port opens by.
Result<std::vector<std::string>> list_ports() {
    std::vector<std::string> names;
    HKEY key = nullptr;
    LSTATUS s = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0,
                              KEY_QUERY_VALUE, &key);
    // The key exists only while some serial port exists.
    if (s == ERROR_FILE_NOT_FOUND) return names;
    if (s != ERROR_SUCCESS) return PortError{PortErrorKind::Other, base::system_error_text(s)};

    DWORD max_name = 0, max_data = 0;
    s = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &max_name, &max_data, nullptr, nullptr);
    if (s != ERROR_SUCCESS) {
        RegCloseKey(key);
        return PortError{PortErrorKind::Other, base::system_error_text(s)};
    }
    std::wstring value_name(max_name + 1, L'\0');
    std::vector<BYTE> data(max_data + sizeof(wchar_t));
    for (DWORD index = 0;; ++index) {
        DWORD name_len = static_cast<DWORD>(value_name.size());
        DWORD data_len = static_cast<DWORD>(data.size() - sizeof(wchar_t));
        DWORD type = 0;
        s = RegEnumValueW(key, index, value_name.data(), &name_len, nullptr, &type, data.data(),
                          &data_len);
        if (s == ERROR_NO_MORE_ITEMS) break;
        if (s == ERROR_MORE_DATA) {
            // A value grew between the size query and now; ask again with room for it.
            DWORD n = 0, d = 0;
            RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &n,
                             &d, nullptr, nullptr);
            value_name.assign(n + 1, L'\0');
            data.assign(d + sizeof(wchar_t), 0);
            --index;
            continue;
        }
        if (s != ERROR_SUCCESS) {
            RegCloseKey(key);
            return PortError{PortErrorKind::Other, base::system_error_text(s)};
        }
        if (type != REG_SZ) continue;
        std::wstring text(reinterpret_cast<const wchar_t*>(data.data()),
                          data_len / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        if (!text.empty()) names.push_back(base::narrow(text));
    }
    RegCloseKey(key);
    return names;
}

bool system_port_present(const std::string& name) {
    auto bare = [](std::string_view n) {
        if (n.rfind("\\\\.\\", 0) == 0) n.remove_prefix(4);
        std::string out(n);
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return out;
    };
    auto listed = list_ports();
    if (!listed) return true;
    const std::string wanted = bare(name);
    for (const std::string& n : listed.value())
        if (bare(n) == wanted) return true;
    return false;
}

// A COM name stays with its device (the driver keeps it in the registry), so Windows has no
// second set of names to offer.
std::vector<std::string> list_port_aliases() {
    return {};
}

} // namespace velmora::serial
