// A browser process in miniature, for the tests of two instances starting together: it
// makes the agent endpoint over a folder and a TCP port, says "ready", starts the endpoint
// when a byte arrives on standard input, says what it got, and serves until standard input
// closes.
//
//   tavrin-agent-endpoint-probe FOLDER PORT
//
// What it got: "owner TOKEN" when both listeners listen, "off" when neither does, and
// "partial SOCKET TCP" (1 or 0 each) otherwise.

#include "Application/Agent/BrowserAgentServer.hpp"

#include <glib-unix.h>
#include <glib.h>

#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tavrin-agent-endpoint-probe FOLDER PORT\n");
        return 2;
    }
    tavrin::BrowserAgentRegistry registry(argv[1],
                                          static_cast<std::uint16_t>(std::stoul(argv[2])));
    std::printf("ready\n");
    std::fflush(stdout);

    char go = 0;
    if (::read(STDIN_FILENO, &go, 1) != 1) {
        return 1;
    }
    registry.start();
    const bool socket = registry.server().isListening();
    const bool tcp = registry.tcpServer().isListening();
    if (socket && tcp) {
        std::printf("owner %s\n", registry.token().c_str());
    } else if (!socket && !tcp) {
        std::printf("off\n");
    } else {
        std::printf("partial %d %d\n", socket ? 1 : 0, tcp ? 1 : 0);
    }
    std::fflush(stdout);

    GMainLoop* loop = g_main_loop_new(nullptr, false);
    g_unix_fd_add(
        STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](gint, GIOCondition, gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return 0;
}
