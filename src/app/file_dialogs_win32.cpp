// The file dialogs on Windows: the common item dialogs (IFileOpenDialog, IFileSaveDialog),
// available from Windows Vista on. COM is initialised on the GUI thread at first use.
#include "app/file_dialogs.hpp"

#include <windows.h>

#include <shlobj.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "base/utf16.hpp"

namespace velmora::app {

namespace {

using base::widen;

// Releases a COM interface at the end of a scope.
template <class T> struct ComPtr {
    T* p = nullptr;
    ~ComPtr() {
        if (p) p->Release();
    }
    T** out() { return &p; }
    T* operator->() const { return p; }
};

class Win32Dialogs final : public FileDialogs {
  public:
    std::optional<std::filesystem::path> open_file() override {
        if (!ready()) return std::nullopt;
        ComPtr<IFileOpenDialog> dialog;
        if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IFileOpenDialog, reinterpret_cast<void**>(dialog.out()))))
            return std::nullopt;
        FILEOPENDIALOGOPTIONS options = 0;
        if (SUCCEEDED(dialog->GetOptions(&options)))
            dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST);
        return show(dialog.p);
    }

    std::optional<std::filesystem::path> save_file(const std::string& suggested_name,
                                                   std::span<const FileFilter> filters) override {
        return save_file_in({}, suggested_name, filters);
    }

    std::optional<std::filesystem::path>
    save_file_in(const std::filesystem::path& folder, const std::string& suggested_name,
                 std::span<const FileFilter> filters) override {
        if (!ready()) return std::nullopt;
        ComPtr<IFileSaveDialog> dialog;
        if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IFileSaveDialog, reinterpret_cast<void**>(dialog.out()))))
            return std::nullopt;
        FILEOPENDIALOGOPTIONS options = 0;
        if (SUCCEEDED(dialog->GetOptions(&options)))
            dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_OVERWRITEPROMPT);

        // The filter texts must live until Show() returns.
        std::vector<std::wstring> names, specs;
        for (const FileFilter& f : filters) {
            names.push_back(widen(f.name));
            std::string joined;
            for (const std::string& pattern : f.patterns) {
                if (!joined.empty()) joined += ';';
                joined += pattern;
            }
            specs.push_back(widen(joined));
        }
        std::vector<COMDLG_FILTERSPEC> spec_list;
        for (size_t i = 0; i < names.size(); ++i)
            spec_list.push_back(COMDLG_FILTERSPEC{names[i].c_str(), specs[i].c_str()});
        if (!spec_list.empty())
            dialog->SetFileTypes(static_cast<UINT>(spec_list.size()), spec_list.data());
        std::wstring name = widen(suggested_name);
        if (!name.empty()) dialog->SetFileName(name.c_str());
        if (!folder.empty()) {
            ComPtr<IShellItem> start;
            if (SUCCEEDED(SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_IShellItem,
                                                      reinterpret_cast<void**>(start.out()))))
                dialog->SetFolder(start.p);
        }
        return show(dialog.p);
    }

  private:
    bool ready() {
        if (!tried_) {
            tried_ = true;
            HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
            // S_FALSE: already initialised on this thread; RPC_E_CHANGED_MODE: initialised
            // in another mode, which the dialogs accept too.
            usable_ = SUCCEEDED(hr) || hr == RPC_E_CHANGED_MODE;
        }
        return usable_;
    }

    // Modal: Show() runs the dialog's own message loop until it closes. The owner is the
    // program's active window, so the dialog stays above it.
    static std::optional<std::filesystem::path> show(IFileDialog* dialog) {
        if (FAILED(dialog->Show(GetActiveWindow()))) return std::nullopt; // cancelled or failed
        ComPtr<IShellItem> item;
        if (FAILED(dialog->GetResult(item.out()))) return std::nullopt;
        PWSTR path = nullptr;
        if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) return std::nullopt;
        std::filesystem::path chosen(path);
        CoTaskMemFree(path);
        return chosen;
    }

    bool tried_ = false;
    bool usable_ = false;
};

} // namespace

std::filesystem::path documents_folder() {
    wchar_t path[MAX_PATH];
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path)))
        return std::filesystem::path(path);
    if (const wchar_t* profile = _wgetenv(L"USERPROFILE")) return std::filesystem::path(profile);
    return {};
}

FileDialogs& native_dialogs() {
    static Win32Dialogs dialogs;
    return dialogs;
}

} // namespace velmora::app
