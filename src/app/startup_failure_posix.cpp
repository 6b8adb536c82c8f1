#include <cstdio>
#include <cstdlib>

#include <gtk/gtk.h>

#include "app/startup_failure.hpp"
#include "app/window.hpp"

namespace velmora::app {

void report_startup_failure(const std::vector<std::string>& reasons, bool window_system) {
    std::string line;
    for (const std::string& r : reasons) line += (line.empty() ? "" : "; ") + r;
    std::fprintf(stderr, "Error: %s\n", line.c_str());
    std::fflush(stderr);
    // GTK draws with its own means (no OpenGL), so its dialog shows where the program's
    // window could not. Without a display it cannot either; standard error is then all.
    if (!window_system || !gtk_init_check(nullptr, nullptr)) return;
    const std::string text = startup_failure_text(reasons);
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_CLOSE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), app_name);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

} // namespace velmora::app
