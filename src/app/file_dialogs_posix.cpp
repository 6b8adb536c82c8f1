// The file dialogs on Linux: GTK 3's GtkFileChooserNative (through the desktop portal when
// one runs, else GTK's own chooser). GTK is set up on first use only, so a run that never
// opens a dialog never touches it.
#include "app/file_dialogs.hpp"

#include <gtk/gtk.h>

namespace velmora::app {

namespace {

// Lets GTK handle whatever it still has queued (the dialog's unmapping, for one), so the
// dialog is gone from the screen before the next frame.
void pump_gtk_events() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

class GtkDialogs final : public FileDialogs {
  public:
    std::optional<std::filesystem::path> open_file() override {
        return run(GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, {});
    }

    std::optional<std::filesystem::path> save_file(const std::string& suggested_name,
                                                   std::span<const FileFilter> filters) override {
        return run(GTK_FILE_CHOOSER_ACTION_SAVE, &suggested_name, filters);
    }

    std::optional<std::filesystem::path>
    save_file_in(const std::filesystem::path& folder, const std::string& suggested_name,
                 std::span<const FileFilter> filters) override {
        return run(GTK_FILE_CHOOSER_ACTION_SAVE, &suggested_name, filters, &folder);
    }

  private:
    // gtk_init_check() once; false when there is no display GTK can use.
    bool ready() {
        if (!tried_) {
            tried_ = true;
            usable_ = gtk_init_check(nullptr, nullptr);
        }
        return usable_;
    }

    std::optional<std::filesystem::path> run(GtkFileChooserAction action,
                                             const std::string* suggested_name,
                                             std::span<const FileFilter> filters,
                                             const std::filesystem::path* folder = nullptr) {
        if (!ready()) return std::nullopt; // the dialog cannot open: as if cancelled
        GtkFileChooserNative* native =
            gtk_file_chooser_native_new(nullptr, nullptr, action, nullptr, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
        if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            if (suggested_name) gtk_file_chooser_set_current_name(chooser, suggested_name->c_str());
        }
        if (folder && !folder->empty())
            gtk_file_chooser_set_current_folder(chooser, folder->c_str());
        for (const FileFilter& f : filters) {
            GtkFileFilter* filter = gtk_file_filter_new(); // floating: the chooser takes it
            gtk_file_filter_set_name(filter, f.name.c_str());
            for (const std::string& pattern : f.patterns)
                gtk_file_filter_add_pattern(filter, pattern.c_str());
            gtk_file_chooser_add_filter(chooser, filter);
        }

        // Modal: runs GTK's loop until the user closes the dialog.
        gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(native));
        std::optional<std::filesystem::path> chosen;
        if (response == GTK_RESPONSE_ACCEPT) {
            if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
                chosen = std::filesystem::path(name);
                g_free(name);
            }
        }
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(native));
        g_object_unref(native);
        pump_gtk_events();
        return chosen;
    }

    bool tried_ = false;
    bool usable_ = false;
};

} // namespace

std::filesystem::path documents_folder() {
    // GLib reads the XDG user folders without setting up GTK.
    if (const gchar* docs = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS))
        if (std::error_code ec; std::filesystem::is_directory(docs, ec)) return docs;
    if (const char* home = g_get_home_dir()) return home;
    return {};
}

FileDialogs& native_dialogs() {
    static GtkDialogs dialogs;
    return dialogs;
}

} // namespace velmora::app
