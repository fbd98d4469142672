#include <errno.h>
#include <netdb.h>
#include <poll.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "libs/updater/internal.h"
#include "libs/updater/ulog.h"

namespace {

const size_t kHeadMax = 8192;
const size_t kChunk = 64 * 1024;
// A server that sends nothing for this long has stalled: the download fails
// (and is retried whole by the caller) instead of waiting for ever.
const int kStallLimitS = 30;
// How long a server may take to show it sends more than the listed size.
const int kTrailWaitMs = 500;

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

int connect_to(const char *host, int port) {
    struct addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *list = nullptr;
    std::string service = std::to_string(port);
    int rc = getaddrinfo(host, service.c_str(), &hints, &list);
    if (rc != 0) {
        printf("getaddrinfo fail: %s\n", gai_strerror(rc));
        return -1;
    }
    int fd = -1;
    for (struct addrinfo *a = list; a != nullptr; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            continue;
        }
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            break;
        }
        close(fd);
        fd = -1;
    }
    freeaddrinfo(list);
    if (fd < 0) {
        printf("Could not connect\n");
    }
    return fd;
}

bool send_all(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            usleep(10);
            continue;
        }
        if (n <= 0) {
            UPD_ERR("send request error: %s.\n", strerror(errno));
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Waits for data: 1 readable, 0 stalled for too long.
int wait_readable(int fd, const char *name) {
    time_t last = time(nullptr);
    for (;;) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        struct timeval tv = {0, 500 * 1000};
        int rc = select(fd + 1, &set, nullptr, nullptr, &tv);
        if (rc > 0) {
            return 1;
        }
        if (rc < 0) {
            UPD_ERR("select for download %s error: %s, Re-try after 500ms.\n", name,
                    strerror(errno));
            usleep(500 * 1000);
        }
        if (time(nullptr) - last >= kStallLimitS) {
            UPD_ERR("no data from the server for %d s.\n", kStallLimitS);
            return 0;
        }
    }
}

// After the listed size: whether the server sends more, in a later write
// too, rather than closing or going quiet.
bool more_waiting(int fd) {
    struct pollfd p = {fd, POLLIN, 0};
    int rc;
    while ((rc = poll(&p, 1, kTrailWaitMs)) < 0 && errno == EINTR) {
    }
    if (rc <= 0) {
        return false;
    }
    char byte;
    ssize_t n;
    while ((n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT)) < 0 && errno == EINTR) {
    }
    return n > 0;
}

// Value of Content-Length in the response head, or -1.
long long content_length(const std::string &head) {
    size_t pos = 0;
    while ((pos = head.find("\r\n", pos)) != std::string::npos) {
        pos += 2;
        static const char key[] = "content-length:";
        if (strncasecmp(head.c_str() + pos, key, sizeof(key) - 1) == 0) {
            char *end = nullptr;
            long long v = strtoll(head.c_str() + pos + sizeof(key) - 1, &end, 10);
            return v >= 0 ? v : -1;
        }
    }
    return -1;
}

// Whether the status line says the file is there ("HTTP/1.x 200").
bool answered_ok(const std::string &head) {
    size_t sp = head.find(' ');
    return head.compare(0, 5, "HTTP/") == 0 && sp != std::string::npos &&
           head.compare(sp, 4, " 200") == 0 && (head[sp + 4] == ' ' || head[sp + 4] == '\r');
}

// The request target with each blank written as "%20"; false when the path
// holds bytes that would end the request line.
bool request_path(const char *path, std::string *out) {
    out->clear();
    for (const char *p = path; *p != '\0'; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == ' ') {
            *out += "%20";
        } else if (c < 0x20 || c == 0x7f) {
            return false;
        } else {
            *out += static_cast<char>(c);
        }
    }
    return true;
}

}  // namespace

namespace updater {

int download_to(const char *url, const nv_file_info *entry, const char *location) {
    urlp u;
    urlp_init(&u);
    if (urlp_parse(&u, url) == nullptr) {
        return -1;
    }
    const uint64_t size = entry->size;
    const bool check_only = location == nullptr;
    if (!check_only) {
        printf("file: '%s'\n", url);
        printf("    protocol: %s\n", u.protocol);
        printf("    address: %s\n", u.host);
        printf("    port: %d\n", u.port);
        printf("    size: %#llx\n", static_cast<unsigned long long>(size));
    }
    std::string path;
    if (!request_path(u.path, &path)) {
        UPD_ERR("Invalid path, please check!!\n");
        urlp_uninit(&u);
        return -1;
    }
    Fd sock;
    sock.fd = connect_to(u.host, u.port);
    std::string request =
        "GET " + path + " HTTP/1.1\r\nHost: " + u.host + ":" + std::to_string(u.port) + "\r\n\r\n";
    urlp_uninit(&u);
    if (sock.fd < 0 || !send_all(sock.fd, request)) {
        return -1;
    }
    return receive_to(sock.fd, entry, location);
}

int receive_to(int fd, const nv_file_info *entry, const char *location) {
    const uint64_t size = entry->size;
    const bool check_only = location == nullptr;
    // The head, and whatever of the body came with it.
    std::string head;
    std::vector<char> buf(kChunk);
    size_t body_at = std::string::npos;
    while (body_at == std::string::npos) {
        if (head.size() >= kHeadMax) {
            UPD_ERR("response too long..\n");
            return -1;
        }
        if (wait_readable(fd, entry->name) == 0) {
            return -1;
        }
        ssize_t n = recv(fd, buf.data(), kHeadMax - head.size(), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            UPD_ERR("recv response head error.\n");
            return -1;
        }
        head.append(buf.data(), static_cast<size_t>(n));
        size_t end = head.find("\r\n\r\n");
        if (end != std::string::npos) {
            body_at = end + 4;
        }
    }
    std::string first = head.substr(body_at);
    head.resize(body_at);
    if (check_only && !answered_ok(head)) {
        UPD_ERR("%s not found on the server.\n", entry->name);
        return -1;
    }
    // A body announced longer than the listed size is cut at the size.
    bool longer = content_length(head) > static_cast<long long>(size);

    updater::Md5 md5;
    uint64_t received = 0;
    auto store = [&](const char *data, size_t n) -> bool {
        if (n > size - received) {
            longer = true;
            n = static_cast<size_t>(size - received);
        }
        if (n == 0) {
            return true;
        }
        if (check_only) {
            md5.update(data, n);
            received += n;
            return true;
        }
        int64_t at = static_cast<int64_t>(entry->offset + received);
        if (nv_block_write(location, at, data, static_cast<int>(n)) != 0) {
            return false;
        }
        char *back = static_cast<char *>(nv_block_read(location, at, static_cast<int>(n)));
        if (back == nullptr) {
            return false;
        }
        md5.update(back, n);
        free(back);
        received += n;
        printf("\r    process: %#05llx/%#05llx.", static_cast<unsigned long long>(received),
               static_cast<unsigned long long>(size));
        return true;
    };
    if (!store(first.data(), first.size())) {
        return -1;
    }
    while (received < size) {
        if (wait_readable(fd, entry->name) == 0) {
            return -1;
        }
        ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            UPD_ERR("recv error: %s.\n", strerror(errno));
            return -1;
        }
        if (n == 0) {
            break;  // the server closed: compare what came
        }
        if (!store(buf.data(), static_cast<size_t>(n))) {
            return -1;
        }
    }
    if (!longer && received == size && more_waiting(fd)) {
        longer = true;  // the rest is never stored
    }
    if (!check_only) {
        printf("\n");
    }
    if (longer) {
        UPD_ERR("Should NOT run here!!!\n");
        return -1;
    }
    std::string want(entry->md5, strnlen(entry->md5, sizeof(entry->md5)));
    for (char &c : want) {
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    if (md5.hex() != want) {
        UPD_ERR("md5 check fail.\n");
        return -1;
    }
    if (check_only) {
        UPD_INFO("%s on the server checked.\n", entry->name);
    } else {
        UPD_INFO("md5 check pass.\n");
    }
    return 0;
}

}  // namespace updater

extern "C" {

int orvan_updater_download_to_flash(const char *url, nv_file_info *entry) {
    if (url == nullptr || entry == nullptr) {
        return -1;
    }
    char location[sizeof(entry->location) + 1];
    snprintf(location, sizeof(location), "%.*s", static_cast<int>(sizeof(entry->location)),
             entry->location);
    if (!nv_is_block_name(location)) {
        UPD_ERR("invalid location %s.\n", location);
        return -1;
    }
    return updater::download_to(url, entry, location);
}

}  // extern "C"
