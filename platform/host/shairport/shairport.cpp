// Stand-in for the AirPlay receiver: takes the receiver's command line,
// records it, puts itself in the background with -d, and serves the control
// port 127.0.0.1:13578, where the command '7' shuts it down after one reply
// byte. No audio is received.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

constexpr unsigned short kControlPort = 13578;
constexpr char kShutdown = '7';
// The arguments as received, each ended by a NUL byte, and the process id.
constexpr const char *kArgvFile = "/var/run/shairport.argv";
constexpr const char *kPidFile = "/var/run/shairport.pid";
constexpr const char *kLogFile = "/var/run/shairport.log";

void Usage() {
    fprintf(stderr, "usage: shairport [-o OUTPUT] [-a NAME] [-d]\n");
}

// Writes path whole through a temporary file, so a reader never sees half.
bool WriteFile(const char *path, const std::string &data) {
    std::string tmp = std::string(path) + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool ok = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    ok = close(fd) == 0 && ok;
    return ok && rename(tmp.c_str(), path) == 0;
}

int Listen() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kControlPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

// Serves commands until the shutdown command has been answered.
void Serve(int server) {
    for (;;) {
        int c = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            fprintf(stderr, "shairport: accept: %s\n", strerror(errno));
            return;
        }
        // A client that connects and sends nothing holds the port a second at most.
        timeval tv = {1, 0};
        setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char cmd;
        ssize_t n = recv(c, &cmd, 1, 0);
        if (n == 1) {
            char reply = 0;
            send(c, &reply, 1, MSG_NOSIGNAL);
            fprintf(stderr, "shairport: command '%c'\n", cmd);
        }
        close(c);
        if (n == 1 && cmd == kShutdown) {
            return;
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    bool daemonise = false;
    std::string name = "AirPlay";
    std::string output = "alsa";
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-d") {
            daemonise = true;
        } else if ((a == "-a" || a == "-o") && i + 1 < argc) {
            (a == "-a" ? name : output) = argv[++i];
        } else if (a == "-h" || a == "--help") {
            Usage();
            return 0;
        } else {
            fprintf(stderr, "shairport: unknown argument \"%s\"\n", argv[i]);
            Usage();
            return 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    int server = Listen();
    if (server < 0) {
        fprintf(stderr, "shairport: cannot listen on 127.0.0.1:%u: %s\n", kControlPort,
                strerror(errno));
        return 1;
    }
    std::string args;
    for (int i = 0; i < argc; i++) {
        args += argv[i];
        args += '\0';
    }
    if (!WriteFile(kArgvFile, args)) {
        fprintf(stderr, "shairport: cannot record the command line in %s: %s\n", kArgvFile,
                strerror(errno));
    }
    if (daemonise) {
        // The port is open and the command line recorded before the parent
        // returns, so the caller can steer the receiver at once.
        pid_t pid = fork();
        if (pid < 0) {
            fprintf(stderr, "shairport: fork: %s\n", strerror(errno));
            return 1;
        }
        if (pid > 0) {
            return 0;
        }
        setsid();
        // A daemon keeps none of its caller's descriptors: a caller that
        // reads its output would otherwise wait for the receiver's end.
        int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
        int log = open(kLogFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (devnull >= 0) {
            dup2(devnull, STDIN_FILENO);
            dup2(devnull, STDOUT_FILENO);
            dup2(log >= 0 ? log : devnull, STDERR_FILENO);
            close(devnull);
        }
        if (log >= 0) {
            close(log);
        }
    }
    if (!WriteFile(kPidFile, std::to_string(getpid()) + "\n")) {
        fprintf(stderr, "shairport: cannot write %s: %s\n", kPidFile, strerror(errno));
    }
    fprintf(stderr, "shairport: \"%s\" on output %s\n", name.c_str(), output.c_str());
    Serve(server);
    close(server);
    unlink(kPidFile);
    return 0;
}
