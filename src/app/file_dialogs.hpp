// Native open-file and save-file dialogs: GtkFileChooserNative on Linux
// (file_dialogs_posix.cpp), IFileOpenDialog / IFileSaveDialog on Windows
// (file_dialogs_win32.cpp). Tests hand the panels a scripted implementation instead.
//
// Both calls are modal and run on the GUI thread: no frame runs until the user has closed
// the dialog (the workers go on, their events wait in the queues).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velmora::app {

struct FileFilter {
    std::string name;                  // shown, e.g. "文本"
    std::vector<std::string> patterns; // e.g. {"*.txt"}; {"*"} for every file
};

class FileDialogs {
  public:
    virtual ~FileDialogs() = default;
    // The chosen file, or nothing when the user cancelled. No title, filter or start folder.
    virtual std::optional<std::filesystem::path> open_file() = 0;
    // The chosen path, or nothing when cancelled, with `suggested_name` filled in.
    virtual std::optional<std::filesystem::path> save_file(const std::string& suggested_name,
                                                           std::span<const FileFilter> filters) = 0;
    // The same, opening in `folder`. Dialogs that cannot start in a folder ask as
    // save_file() does.
    virtual std::optional<std::filesystem::path> save_file_in(const std::filesystem::path& folder,
                                                              const std::string& suggested_name,
                                                              std::span<const FileFilter> filters) {
        (void)folder;
        return save_file(suggested_name, filters);
    }
};

// The user's documents folder (XDG's on Linux, "Documents" on Windows), else the home
// folder; empty when neither is known.
std::filesystem::path documents_folder();

// The platform's dialogs (one instance for the program's life).
FileDialogs& native_dialogs();

} // namespace velmora::app
