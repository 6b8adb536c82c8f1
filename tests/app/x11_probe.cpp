// A small X11 client for the end-to-end test, talking to the display in $DISPLAY:
//   x11_probe find <title>        prints the id of the first window with that title
//   x11_probe geometry <id>       prints "<width> <height>"
//   x11_probe min-size <id>       prints the minimum size of WM_NORMAL_HINTS, "<w> <h>"
//   x11_probe icon-sizes <id>     prints the sizes in the window's _NET_WM_ICON, "16x16 32x32..."
//   x11_probe close <id>          asks the window to close, as a window manager does when
//                                 the user clicks the close button (WM_DELETE_WINDOW)
// Exit status 0 on success, 1 when the window or the property is not there, 2 on bad use.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string title_of(Display* d, Window w) {
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return title;
}

Window find(Display* d, Window w, const std::string& title) {
    if (title_of(d, w) == title) return w;
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && !found; ++i) found = find(d, children[i], title);
    if (children) XFree(children);
    return found;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1;
    std::string cmd = argv[1];
    int rc = 0;
    if (cmd == "find") {
        Window w = find(d, DefaultRootWindow(d), argv[2]);
        if (w)
            std::printf("%lu\n", static_cast<unsigned long>(w));
        else
            rc = 1;
    } else {
        Window w = std::strtoul(argv[2], nullptr, 10);
        if (cmd == "geometry") {
            XWindowAttributes a;
            if (XGetWindowAttributes(d, w, &a))
                std::printf("%d %d\n", a.width, a.height);
            else
                rc = 1;
        } else if (cmd == "min-size") {
            XSizeHints hints;
            long supplied = 0;
            if (XGetWMNormalHints(d, w, &hints, &supplied) && (hints.flags & PMinSize))
                std::printf("%d %d\n", hints.min_width, hints.min_height);
            else
                rc = 1;
        } else if (cmd == "icon-sizes") {
            // _NET_WM_ICON: width, height, then width * height ARGB pixels, image after image;
            // Xlib hands 32-bit items back as longs.
            Atom icon = XInternAtom(d, "_NET_WM_ICON", False);
            Atom type;
            int format;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(d, w, icon, 0, 1L << 22, False, XA_CARDINAL, &type, &format,
                                   &count, &after, &data) == Success &&
                data && count > 0) {
                const long* items = reinterpret_cast<const long*>(data);
                std::string sizes;
                for (unsigned long i = 0; i + 2 <= count;) {
                    const unsigned long width = static_cast<unsigned long>(items[i]);
                    const unsigned long height = static_cast<unsigned long>(items[i + 1]);
                    if (!sizes.empty()) sizes += ' ';
                    sizes += std::to_string(width) + "x" + std::to_string(height);
                    i += 2 + width * height;
                }
                std::printf("%s\n", sizes.c_str());
            } else {
                rc = 1;
            }
            if (data) XFree(data);
        } else if (cmd == "close") {
            XEvent ev;
            std::memset(&ev, 0, sizeof ev);
            ev.xclient.type = ClientMessage;
            ev.xclient.window = w;
            ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
            ev.xclient.data.l[1] = CurrentTime;
            if (!XSendEvent(d, w, False, NoEventMask, &ev)) rc = 1;
            XSync(d, False);
        } else {
            rc = 2;
        }
    }
    XCloseDisplay(d);
    return rc;
}
