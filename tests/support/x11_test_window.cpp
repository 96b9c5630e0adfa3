// A stand-in for another application: one top-level window, painted with the test pattern
// (or one colour), repainted on every exposure, until it is killed or its stdin closes.
//
//   x11_test_window [--title T] [--legacy-title T] [--class C] [--size WxH] [--pos X,Y]
//                   [--iconic] [--transient-for ID] [--desktop N] [--undecorated]
//                   [--solid RRGGBB] [--record-input]
//
// Prints the window id (hex) on stdout once the window is mapped. With --record-input it
// also prints "press <button> <x> <y>" for every mouse button pressed on it (the wheel is
// buttons 4 and 5).
//
// Lines on stdin change what it shows, as an application's text changes:
//   fill RRGGBB X Y W H        a rectangle, kept over the pattern from then on
//   blink RRGGBB X Y W H MS    a caret: the rectangle shows and hides every MS milliseconds
//   type RRGGBB X Y N MS       N glyph-sized blocks in a row, one every MS milliseconds
//   still                      ends blinking and typing
#include "x11_test_pattern.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Options {
    std::string title = "Test window";
    bool hasTitle = true;
    bool legacyTitle = false;
    std::string className = "QuillmereTest";
    int width = 400, height = 300, x = 50, y = 50;
    bool positioned = false;
    bool iconic = false;
    std::uint32_t transientFor = 0;
    long desktop = -1;
    bool undecorated = false;
    long solid = -1;
    bool recordInput = false;
};

xcb_atom_t atom(xcb_connection_t *c, const char *name) {
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : 0;
    std::free(reply);
    return result;
}

void setProperty(xcb_connection_t *c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                 int format, const void *data, std::uint32_t count) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, std::uint8_t(format), count,
                        data);
}

struct Fill {
    std::uint32_t colour = 0;
    xcb_rectangle_t rect{};
};

// What the commands on stdin have drawn, repainted on every exposure.
struct Drawing {
    std::vector<Fill> fills;
    // A blinking caret and text that types itself out, driven by poll()'s timeout.
    Fill caret;
    bool caretOn = false;
    int blinkMs = 0;
    Fill glyph;
    int glyphsLeft = 0;
    int typeMs = 0;
    std::chrono::steady_clock::time_point nextTick;
};

void fillRect(xcb_connection_t *c, xcb_window_t w, xcb_gcontext_t gc, const Fill &fill) {
    xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &fill.colour);
    xcb_poly_fill_rectangle(c, w, gc, 1, &fill.rect);
}

void paint(xcb_connection_t *c, xcb_window_t w, xcb_gcontext_t gc, const Options &o) {
    if (o.solid >= 0) {
        const std::uint32_t pixel = std::uint32_t(o.solid);
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &pixel);
        const xcb_rectangle_t all{0, 0, std::uint16_t(o.width), std::uint16_t(o.height)};
        xcb_poly_fill_rectangle(c, w, gc, 1, &all);
        xcb_flush(c);
        return;
    }
    std::array<std::vector<xcb_rectangle_t>, kX11TestPatternColours> cells;
    for (int y = 0; y < o.height; y += kX11TestPatternCell) {
        for (int x = 0; x < o.width; x += kX11TestPatternCell)
            cells[x11TestPatternIndex(x, y)].push_back(
                {std::int16_t(x), std::int16_t(y), kX11TestPatternCell, kX11TestPatternCell});
    }
    for (int i = 0; i < kX11TestPatternColours; ++i) {
        const std::uint32_t pixel = x11TestPatternColour(i);
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &pixel);
        xcb_poly_fill_rectangle(c, w, gc, std::uint32_t(cells[i].size()), cells[i].data());
    }
    xcb_flush(c);
}

void paint(xcb_connection_t *c, xcb_window_t w, xcb_gcontext_t gc, const Drawing &drawing) {
    for (const Fill &fill : drawing.fills)
        fillRect(c, w, gc, fill);
    if (drawing.caretOn)
        fillRect(c, w, gc, drawing.caret);
    xcb_flush(c);
}

// Runs one line of stdin; the drawing changes at once, as an application's would.
void command(xcb_connection_t *c, xcb_window_t w, xcb_gcontext_t gc, Drawing &drawing,
             const std::string &line) {
    unsigned colour = 0;
    int x = 0, y = 0, width = 0, height = 0, ms = 0;
    const auto now = std::chrono::steady_clock::now();
    if (std::sscanf(line.c_str(), "fill %x %d %d %d %d", &colour, &x, &y, &width, &height) == 5) {
        const Fill fill{
            colour,
            {std::int16_t(x), std::int16_t(y), std::uint16_t(width), std::uint16_t(height)}};
        drawing.fills.push_back(fill);
        fillRect(c, w, gc, fill);
    } else if (std::sscanf(line.c_str(), "blink %x %d %d %d %d %d", &colour, &x, &y, &width,
                           &height, &ms) == 6) {
        drawing.caret = {
            colour,
            {std::int16_t(x), std::int16_t(y), std::uint16_t(width), std::uint16_t(height)}};
        drawing.blinkMs = ms;
        drawing.nextTick = now;
    } else if (std::sscanf(line.c_str(), "type %x %d %d %d %d", &colour, &x, &y, &width, &ms) ==
               5) {
        drawing.glyph = {colour, {std::int16_t(x), std::int16_t(y), 8, 14}};
        drawing.glyphsLeft = width;
        drawing.typeMs = ms;
        drawing.nextTick = now;
    } else if (line == "still") {
        drawing.blinkMs = 0;
        drawing.glyphsLeft = 0;
    }
    xcb_flush(c);
}

// The blinking and typing due now; answers poll()'s timeout until the next step, -1 for none.
int tick(xcb_connection_t *c, xcb_window_t w, xcb_gcontext_t gc, const Options &o,
         Drawing &drawing) {
    if (drawing.blinkMs <= 0 && drawing.glyphsLeft <= 0)
        return -1;
    const auto now = std::chrono::steady_clock::now();
    if (now >= drawing.nextTick) {
        if (drawing.glyphsLeft > 0) {
            drawing.fills.push_back(drawing.glyph);
            fillRect(c, w, gc, drawing.glyph);
            drawing.glyph.rect.x = std::int16_t(drawing.glyph.rect.x + 10);
            --drawing.glyphsLeft;
            drawing.nextTick = now + std::chrono::milliseconds(drawing.typeMs);
        } else {
            drawing.caretOn = !drawing.caretOn;
            if (drawing.caretOn) {
                fillRect(c, w, gc, drawing.caret);
                xcb_flush(c);
            } else {
                // Hidden: the pattern under the caret comes back.
                paint(c, w, gc, o);
                paint(c, w, gc, drawing);
            }
            drawing.nextTick = now + std::chrono::milliseconds(drawing.blinkMs);
        }
        xcb_flush(c);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        drawing.nextTick - std::chrono::steady_clock::now());
    return int(std::max<std::int64_t>(0, left.count()));
}

Options parse(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : "";
        if (arg == "--title") {
            o.title = value, ++i;
        } else if (arg == "--legacy-title") {
            o.title = value, o.legacyTitle = true, ++i;
        } else if (arg == "--no-title") {
            o.hasTitle = false;
        } else if (arg == "--class") {
            o.className = value, ++i;
        } else if (arg == "--size") {
            std::sscanf(value, "%dx%d", &o.width, &o.height), ++i;
        } else if (arg == "--pos") {
            std::sscanf(value, "%d,%d", &o.x, &o.y), o.positioned = true, ++i;
        } else if (arg == "--iconic") {
            o.iconic = true;
        } else if (arg == "--transient-for") {
            o.transientFor = std::uint32_t(std::strtoul(value, nullptr, 0)), ++i;
        } else if (arg == "--desktop") {
            o.desktop = long(std::strtoul(value, nullptr, 0)), ++i;
        } else if (arg == "--undecorated") {
            o.undecorated = true;
        } else if (arg == "--record-input") {
            o.recordInput = true;
        } else if (arg == "--solid") {
            o.solid = long(std::strtoul(value, nullptr, 16)), ++i;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
            std::exit(2);
        }
    }
    return o;
}

} // namespace

int main(int argc, char **argv) {
    const Options o = parse(argc, argv);
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c) != 0) {
        std::fprintf(stderr, "cannot connect to the X server\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    xcb_screen_t *screen = it.data;
    if (screen->root_depth != 24) {
        std::fprintf(stderr, "needs a 24-bit TrueColor screen\n");
        return 1;
    }

    const xcb_window_t w = xcb_generate_id(c);
    // No background: the server must not paint over what we draw on exposure.
    const std::uint32_t values[] = {
        XCB_BACK_PIXMAP_NONE,
        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
            (o.recordInput ? std::uint32_t(XCB_EVENT_MASK_BUTTON_PRESS) : 0u)};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, std::int16_t(o.x),
                      std::int16_t(o.y), std::uint16_t(o.width), std::uint16_t(o.height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);

    if (o.hasTitle) {
        if (!o.legacyTitle)
            setProperty(c, w, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 8, o.title.data(),
                        std::uint32_t(o.title.size()));
        // WM_NAME as Latin-1: callers give plain ASCII or Latin-1 bytes here.
        setProperty(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, o.title.data(),
                    std::uint32_t(o.title.size()));
    }
    const std::string wmClass = "quillmere-test" + std::string(1, '\0') + o.className + '\0';
    setProperty(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, wmClass.data(),
                std::uint32_t(wmClass.size()));

    // WM_HINTS: flags InputHint|StateHint, input, initial_state.
    const std::uint32_t hints[9] = {1 | 2, 1, o.iconic ? 3u : 1u, 0, 0, 0, 0, 0, 0};
    setProperty(c, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, hints, 9);
    if (o.positioned) {
        // WM_NORMAL_HINTS with USPosition|USSize, so the window manager keeps our place.
        std::uint32_t normal[18] = {};
        normal[0] = 1 | 2;
        normal[1] = std::uint32_t(o.x), normal[2] = std::uint32_t(o.y);
        normal[3] = std::uint32_t(o.width), normal[4] = std::uint32_t(o.height);
        setProperty(c, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, normal, 18);
    }
    if (o.transientFor != 0)
        setProperty(c, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, &o.transientFor, 1);
    if (o.desktop >= 0) {
        const std::uint32_t desktop = std::uint32_t(o.desktop);
        setProperty(c, w, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, &desktop, 1);
    }
    if (o.undecorated) {
        const std::uint32_t motif[5] = {2, 0, 0, 0, 0}; // decorations: none
        const xcb_atom_t motifAtom = atom(c, "_MOTIF_WM_HINTS");
        setProperty(c, w, motifAtom, motifAtom, 32, motif, 5);
    }

    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, w, 0, nullptr);
    xcb_map_window(c, w);
    xcb_flush(c);
    std::printf("0x%x\n", w);
    std::fflush(stdout);

    Drawing drawing;
    std::string input;
    int timeout = -1;
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            const int type = event->response_type & 0x7f;
            if (type == XCB_EXPOSE && reinterpret_cast<xcb_expose_event_t *>(event)->count == 0) {
                paint(c, w, gc, o);
                paint(c, w, gc, drawing);
            }
            if (type == XCB_BUTTON_PRESS) {
                const auto *press = reinterpret_cast<xcb_button_press_event_t *>(event);
                std::printf("press %d %d %d\n", press->detail, press->event_x, press->event_y);
                std::fflush(stdout);
            }
            std::free(event);
        }
        if (xcb_connection_has_error(c) != 0)
            return 1;
        timeout = tick(c, w, gc, o, drawing);
        if (poll(fds, 2, timeout) < 0)
            continue;
        if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            char buffer[256];
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0)
                break; // the test has gone
            input.append(buffer, std::size_t(got));
            for (std::size_t end = input.find('\n'); end != std::string::npos;
                 end = input.find('\n')) {
                command(c, w, gc, drawing, input.substr(0, end));
                input.erase(0, end + 1);
            }
        }
    }
    xcb_disconnect(c);
    return 0;
}
