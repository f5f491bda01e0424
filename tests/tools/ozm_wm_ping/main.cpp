// Asks a program's windows on the X server whether they still answer, as a
// window manager does with its pings, until it is told to stop (SIGTERM or
// SIGINT), and then prints how long the answers took. A Qt program answers a
// ping on its GUI thread, so a late answer is a GUI thread that was busy.
//
//   ozm_wm_ping CLASS_NAME [INTERVAL_MS]
//
// It pings the oldest top-level window whose WM_CLASS instance is CLASS_NAME,
// one ping at a time, INTERVAL_MS (50) after the last was sent or as soon as it
// was answered when that took longer; a window that goes is replaced by the next
// one. Each answer that took 250 ms or more is printed as it comes
// ("late MS"), and at the end one line (a ping still unanswered then counts as
// its wait so far):
//   pings N longest MS over250 K over500 L
#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr long LateMs = 250;
constexpr long VeryLateMs = 500;

volatile sig_atomic_t stopAsked = 0;

void onStop(int)
{
    stopAsked = 1;
}

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point start)
{
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The instance part of the window's WM_CLASS ("instance\0class\0").
std::string instanceOf(xcb_connection_t* connection, xcb_window_t window)
{
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr),
        &std::free);
    if (!reply || xcb_get_property_value_length(reply.get()) <= 0)
        return {};
    const char* value = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return std::string(value, strnlen(value, size_t(xcb_get_property_value_length(reply.get()))));
}

// The oldest (lowest id) top-level window of the class, or none.
xcb_window_t findWindow(xcb_connection_t* connection, xcb_window_t root, const std::string& className)
{
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr),
                                       &std::free);
    if (!tree)
        return XCB_WINDOW_NONE;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    xcb_window_t found = XCB_WINDOW_NONE;
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        if ((found == XCB_WINDOW_NONE || children[i] < found) && instanceOf(connection, children[i]) == className)
            found = children[i];
    }
    return found;
}

struct Pinger
{
    xcb_connection_t* connection;
    xcb_window_t root;
    xcb_atom_t protocols;
    xcb_atom_t ping;

    void send(xcb_window_t window, uint32_t serial) const
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = protocols;
        event.data.data32[0] = ping;
        event.data.data32[1] = serial;
        event.data.data32[2] = window;
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(connection);
    }

    // True for the answer to this serial, which the program sends to the root window.
    bool isAnswer(xcb_generic_event_t* event, uint32_t serial) const
    {
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
        return message->type == protocols && message->data.data32[0] == ping && message->data.data32[1] == serial;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: ozm_wm_ping CLASS_NAME [INTERVAL_MS]\n");
        return 2;
    }
    const std::string className = argv[1];
    const long intervalMs = argc > 2 ? std::atol(argv[2]) : 50;
    signal(SIGTERM, onStop);
    signal(SIGINT, onStop);

    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "ozm_wm_ping: no X server\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // The answers go to the root window for whoever watches its structure.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    const Pinger pinger{connection, root, atom(connection, "WM_PROTOCOLS"), atom(connection, "_NET_WM_PING")};

    long pings = 0, longest = 0, late = 0, veryLate = 0;
    uint32_t serial = 0;
    xcb_window_t window = XCB_WINDOW_NONE;
    bool waiting = false;
    Clock::time_point sent;
    pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
    while (!stopAsked && !xcb_connection_has_error(connection)) {
        if (window == XCB_WINDOW_NONE) {
            window = findWindow(connection, root, className);
            waiting = false;
            if (window == XCB_WINDOW_NONE) {
                poll(nullptr, 0, 100);
                continue;
            }
        }
        if (!waiting && msSince(sent) >= intervalMs) {
            pinger.send(window, ++serial);
            sent = Clock::now();
            waiting = true;
        }
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            if (waiting && pinger.isAnswer(event, serial)) {
                const long ms = msSince(sent);
                waiting = false;
                ++pings;
                longest = ms > longest ? ms : longest;
                late += ms >= LateMs;
                veryLate += ms >= VeryLateMs;
                if (ms >= LateMs)
                    std::printf("late %ld\n", ms);
                std::fflush(stdout);
            } else if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY
                       && reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == window) {
                window = XCB_WINDOW_NONE;
            } else if (event->response_type == 0) {
                // BadWindow: the window went before the ping reached it.
                window = XCB_WINDOW_NONE;
            }
            std::free(event);
        }
        poll(&descriptor, 1, waiting ? 10 : int(intervalMs));
    }
    // A ping still unanswered at the end counts for as long as it has waited.
    if (waiting && msSince(sent) > longest)
        longest = msSince(sent);
    std::printf("pings %ld longest %ld over250 %ld over500 %ld\n", pings, longest, late, veryLate);
    xcb_disconnect(connection);
    return 0;
}
