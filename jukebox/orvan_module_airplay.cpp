#include "jukebox/orvan_module_airplay.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "jukebox/mediaplay.h"
#include "platform/ini.h"
#include "platform/util.h"

extern char **environ;

char apname[64];
char ao_type[32];
char *cmdline[32];

namespace {

constexpr const char *kDefaultName = "QX-R58";
constexpr const char *kDefaultDsp = "/dev/dsp";

// Fixed words of the argument list; cmdline points at these and the two
// buffers above.
char arg_prog[] = "shairport";
char arg_out[] = "-o";
char arg_name[] = "-a";
char arg_daemon[] = "-d";

// Copies src into dst (size bytes), cut to fit.
void CopyCut(char *dst, size_t size, const char *src) {
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

}  // namespace

int connect_to_tcp_server(const char *ipaddr, int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        printf("socket() error for connect to shairport failed: %s.\n", strerror(errno));
        return -1;
    }
    sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<unsigned short>(port));
    addr.sin_addr.s_addr = inet_addr(ipaddr);
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        printf("connect() error for connect to shairport failed: %s.\n", strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

int orvan_airplay_control(char cmd) {
    int fd = connect_to_tcp_server(kAirplayAddr, kAirplayPort);
    if (fd < 0) {
        printf("connect to airplay error.\n");
        return -1;
    }
    // The caller handles keys meanwhile: a receiver that takes the command
    // and never answers costs it a second, not the panel for good.
    struct timeval limit = {kAirplayReplySec, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int ret = 0;
    if (send(fd, &cmd, 1, MSG_NOSIGNAL) != 1) {
        printf("send stop command: %s\n", strerror(errno));
        ret = -1;
    } else {
        // Only the arrival of the reply counts, not its value.
        char reply;
        ssize_t n;
        do {
            n = recv(fd, &reply, 1, 0);
        } while (n < 0 && errno == EINTR);
        if (n != 1) {
            printf("recv res: %s\n", n == 0 ? "connection closed" : strerror(errno));
            ret = -1;
        }
    }
    close(fd);
    return ret;
}

int orvan_airplay_shutdown() {
    return orvan_airplay_control(kAirplayShutdown);
}

int orvan_airplay_init() {
    char value[ORVAN_INI_VALUE_MAX + 1];
    if (get_audio_type() == AUDIO_ALSA) {
        snprintf(ao_type, sizeof ao_type, "alsa");
    } else {
        const char *dev = value;
        if (orvan_ini_getkey(kSystemIni, "audio", "dev_playback", value) != 0) {
            printf("[player/libaudio - OSS] Can't get record dsp device, force to /dev/dsp.\n");
            dev = kDefaultDsp;
        }
        char oss[sizeof ao_type + 4] = "oss:";
        CopyCut(oss + 4, sizeof oss - 4, dev);
        CopyCut(ao_type, sizeof ao_type, oss);
    }

    memset(apname, 0, sizeof apname);
    bool ok = orvan_ini_getkey(kSystemIni, "machname", "names", value) == 0;
    if (!ok)
        printf("failed to parse /usr/data/system.ini, get machname on bt error.\n");
    CopyCut(apname, sizeof apname, ok && value[0] ? value : kDefaultName);

    int i = 0;
    cmdline[i++] = arg_prog;
    cmdline[i++] = arg_out;
    cmdline[i++] = ao_type;
    cmdline[i++] = arg_name;
    cmdline[i++] = apname;
    cmdline[i++] = arg_daemon;
    cmdline[i] = nullptr;
    return 0;
}

int orvan_airplay_start_service() {
    orvan_airplay_init();
    // The name is typed on the keypad: it goes to the receiver as one
    // argument of its own, never through a shell.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, pipe;
    sigemptyset(&none);
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &pipe);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // The receiver outlives this call: it keeps none of our screen, sockets
    // or service connections.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
    pid_t pid;
    int err = posix_spawnp(&pid, cmdline[0], &actions, &attr, cmdline, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (err != 0) {
        printf("start %s failed: %s\n", cmdline[0], strerror(err));
        return -1;
    }
    int status = 0;
    pid_t got;
    do {
        got = waitpid(pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got != pid)
        return -1;
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
