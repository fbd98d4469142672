/* Client side of the network manager: requests on short connections, and
 * one connection per registered process that carries the events to a thread
 * of this library. */
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/host/netmgr/protocol.h"
#include "platform/netmgr.h"

extern "C" const char *const event_type_str[INVALID + 1] = {
    "WIFI_MODE",    "STA_STATUS",    "AP_STATUS",     "NETWORK_CONFIGURE",
    "ETHER_STATUS", "STA_IP_CHANGE", "ETH_IP_CHANGE", "INVALID",
};

namespace netmgr {
namespace {

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
int g_fd = -1; /* the registration's connection */
pthread_t g_thread;
network_callback_t g_callback = nullptr;

int Connect() {
    const char *path = getenv(kSocketEnv);
    if (!path || !*path) {
        path = kDefaultSocket;
    }
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof addr.sun_path) {
        return -1;
    }
    strcpy(addr.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    /* The manager answers at once; never hang a caller on a stuck one. */
    struct timeval tv = {3, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/* Sends op with payload on fd and waits for the reply: its status, and its
 * payload copied into answer when it has exactly answer_len bytes. */
bool Call(int fd, uint32_t op, const void *payload, size_t len, int32_t *status, void *answer,
          size_t answer_len) {
    char buf[kMaxMessage];
    Header h = {op, 0};
    if (len > sizeof buf - sizeof h) {
        return false;
    }
    memcpy(buf, &h, sizeof h);
    if (len) {
        memcpy(buf + sizeof h, payload, len);
    }
    if (send(fd, buf, sizeof h + len, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof h + len)) {
        return false;
    }
    ssize_t n;
    do {
        n = recv(fd, buf, sizeof buf, MSG_TRUNC);
    } while (n < 0 && errno == EINTR);
    if (n < static_cast<ssize_t>(sizeof h) || n > static_cast<ssize_t>(sizeof buf)) {
        return false;
    }
    memcpy(&h, buf, sizeof h);
    if (h.op != OP_REPLY || static_cast<size_t>(n) - sizeof h != answer_len) {
        return false;
    }
    if (answer_len) {
        memcpy(answer, buf + sizeof h, answer_len);
    }
    *status = h.status;
    return true;
}

void *EventThread(void *arg) {
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    char buf[kMaxMessage + 1];
    for (;;) {
        ssize_t n = recv(fd, buf, kMaxMessage, MSG_TRUNC);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break; /* unregistered, or the manager went away */
        }
        Header h;
        if (n < static_cast<ssize_t>(sizeof h) || n > static_cast<ssize_t>(kMaxMessage)) {
            continue;
        }
        memcpy(&h, buf, sizeof h);
        if (h.op != OP_EVENT) {
            continue;
        }
        buf[n] = '\0';
        g_callback(buf + sizeof h);
    }
    return nullptr;
}

/* Whether the manager has closed the registration's connection. */
bool Lost(int fd) {
    struct pollfd p = {fd, POLLRDHUP, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

/* Stops the event thread and closes the connection; g_lock held. */
void EndRegistration() {
    shutdown(g_fd, SHUT_RDWR);
    pthread_join(g_thread, nullptr);
    close(g_fd);
    g_fd = -1;
    g_callback = nullptr;
}

}  // namespace
}  // namespace netmgr

using namespace netmgr;

extern "C" int register_to_networkmanager(wifi_client_register client,
                                          network_callback_t callback) {
    if (!callback) {
        return -1;
    }
    client.name[sizeof client.name - 1] = '\0';
    pthread_mutex_lock(&g_lock);
    if (g_fd >= 0 && Lost(g_fd)) {
        /* The manager went away since (a restart): this process is no
         * longer registered and may register anew. */
        EndRegistration();
    }
    if (g_fd >= 0) {
        pthread_mutex_unlock(&g_lock);
        return -1;
    }
    int fd = Connect();
    int32_t status = -1;
    if (fd < 0 || !Call(fd, OP_REGISTER, &client, sizeof client, &status, nullptr, 0) ||
        status != 0) {
        if (fd >= 0) {
            close(fd);
        }
        pthread_mutex_unlock(&g_lock);
        return -1;
    }
    /* Events wait for the callback as long as it takes. */
    struct timeval none = {0, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
    g_callback = callback;
    /* Signals stay with the program's own threads. */
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    int rc = pthread_create(&g_thread, nullptr, EventThread,
                            reinterpret_cast<void *>(static_cast<intptr_t>(fd)));
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (rc != 0) {
        close(fd);
        pthread_mutex_unlock(&g_lock);
        return -1;
    }
    g_fd = fd;
    pthread_mutex_unlock(&g_lock);
    return 0;
}

extern "C" int unregister_from_networkmanager(void) {
    pthread_mutex_lock(&g_lock);
    if (g_fd < 0 || pthread_equal(pthread_self(), g_thread)) {
        pthread_mutex_unlock(&g_lock);
        return -1;
    }
    EndRegistration();
    pthread_mutex_unlock(&g_lock);
    return 0;
}

extern "C" wifi_info_t get_wifi_mode(void) {
    wifi_info_t info = {};
    int fd = Connect();
    int32_t status = -1;
    if (fd < 0 || !Call(fd, OP_GET_MODE, nullptr, 0, &status, &info, sizeof info) || status != 0) {
        memset(&info, 0, sizeof info);
        info.wifi_mode = WIFI_NULL;
    }
    if (fd >= 0) {
        close(fd);
    }
    info.ssid[sizeof info.ssid - 1] = '\0';
    return info;
}

extern "C" bool request_wifi_mode(wifi_ctl_msg_t msg) {
    int fd = Connect();
    int32_t status = 0;
    bool ok = fd >= 0 && Call(fd, OP_REQUEST, &msg, sizeof msg, &status, nullptr, 0);
    if (fd >= 0) {
        close(fd);
    }
    return ok && status == 1;
}
