// bsad: the host's stand-in for the Bluetooth stack daemon. It owns the two
// endpoints that the manager's clients wait for: the daemon socket (the
// manager connects to it) and the sink's audio FIFO. Created when ready,
// removed on SIGTERM or SIGINT.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <vector>

#include "platform/bluetooth.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void OnSignal(int) {
    g_stop = 1;
}

}  // namespace

int main() {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    unlink(BT_AVK_FIFO);
    if (mkfifo(BT_AVK_FIFO, 0600) != 0) {
        fprintf(stderr, "bsad: %s: %s\n", BT_AVK_FIFO, strerror(errno));
        return 1;
    }
    int lfd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", BT_DAEMON_SOCKET);
    unlink(BT_DAEMON_SOCKET);
    if (lfd < 0 || bind(lfd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        listen(lfd, 8) != 0) {
        fprintf(stderr, "bsad: %s: %s\n", BT_DAEMON_SOCKET, strerror(errno));
        unlink(BT_AVK_FIFO);
        return 1;
    }
    fprintf(stderr, "bsad: ready\n");

    // Clients are held until they hang up; what they send is not used.
    std::vector<pollfd> fds = {{lfd, POLLIN, 0}};
    while (!g_stop) {
        if (poll(fds.data(), fds.size(), 500) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (size_t i = fds.size(); i-- > 1;) {
            if (!fds[i].revents)
                continue;
            char junk[256];
            ssize_t n = recv(fds[i].fd, junk, sizeof junk, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                close(fds[i].fd);
                fds.erase(fds.begin() + static_cast<long>(i));
            }
        }
        if (fds[0].revents & POLLIN) {
            int c = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0 && fds.size() < 64)
                fds.push_back({c, POLLIN, 0});
            else if (c >= 0)
                close(c);
        }
    }
    for (auto &p : fds) close(p.fd);
    unlink(BT_DAEMON_SOCKET);
    unlink(BT_AVK_FIFO);
    fprintf(stderr, "bsad: stopped\n");
    return 0;
}
