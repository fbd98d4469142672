/* App control server: a listener thread that reassembles framed messages from
 * every client, a command thread that runs the handlers, and a broadcast
 * thread that announces the device. */
#include "libs/remote/remote.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <json-c/json.h>
#include <openssl/evp.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "libs/chain/chain.h"
#include "libs/remote/remote_internal.h"
#include "platform/ini.h"
#include "platform/util.h"

static_assert(sizeof(cmd_header) == 12, "wire header is 12 bytes");
static_assert(offsetof(cmd_header, length) == 8, "length follows the two head words");

#define APP_ERR(fmt, ...) \
    fprintf(stderr, "[APP-SERVER] [ERROR] %s [%d] : " fmt "\n", __func__, __LINE__, ##__VA_ARGS__)

pthread_t appserver_register_pthread;
pthread_t appserver_command_pthread;
pthread_t appserver_broadcast_pthread;

namespace {

const char kIface[] = "wlan0";
const char kDefaultScope[] = "kestrelplayer";
const char kDefaultKey[] = "tunedeckharborxz";
const int kIoRetries = 5;
const int kPollMs = 500;
// A client that leaves a message half sent this long is dropped, so that it
// never holds up the others.
const int kStallMs = 3000;
const int kBroadcastSeconds = 3;
// With no descriptor left, the listener stays readable while accept fails:
// it is left out of the poll for a while (doubling up to the longest wait)
// instead of being retried at once.
const int kAcceptBackoffMinMs = 50;
const int kAcceptBackoffMaxMs = 1000;
// Commands waiting for the command thread; beyond this the listener stops
// reading until the handler catches up, so a flood costs no memory.
const int kQueueMax = 1024;
// Bytes read from one client per pass of the listener, so that a client
// sending without pause never keeps the others waiting.
const size_t kReadBudget = 64 * 1024;

struct client_entry {
    appserver_cli_info info;  // first: the list is searched by it
    bool dead;                // a send failed; the listener removes it
    uint8_t hdr[sizeof(cmd_header)];
    size_t hdr_have;
    uint8_t *body;
    int32_t body_len;
    int32_t body_have;
    struct timespec progress;  // last byte of a message in progress
};

struct command_info {
    appserver_cli_info owner;
    char *cmd_json;
};

std::atomic<bool> is_running{false};
bool threads_started = false;  // made and not yet joined
List client_list;
List cmd_list;
pthread_mutex_t client_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t cmd_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t send_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t deviceinfo_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t lifecycle_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t cond_var = PTHREAD_COND_INITIALIZER;
pthread_cond_t space_var = PTHREAD_COND_INITIALIZER;  // the queue has room again
pthread_cond_t broadcast_var = PTHREAD_COND_INITIALIZER;
char *deviceinfo = nullptr;
appserver_callback app_callback = nullptr;

typedef int (*mulroom_fn)(char *cmd, char **reply);
typedef int (*amazon_fn)(char *authorization_code, char *redirect_uri, char *client_id,
                         char *code_verifier);
mulroom_fn app_function = nullptr;

unsigned char aes_key[16];
unsigned char aes_iv[16];

// The vector is spelled out at run time rather than kept as one literal.
void default_iv(unsigned char iv[16]) {
    for (int i = 0; i < 16; i++) {
        iv[i] = static_cast<unsigned char>((0x5a ^ (i * 0x1d)) + 3 * i);
    }
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

void appserver_load_crypto_settings() {
    char value[ORVAN_INI_VALUE_MAX + 1];
    memcpy(aes_key, kDefaultKey, 16);
    default_iv(aes_iv);
    if (orvan_ini_getkey(APPSERVER_SETTINGS, "aes", "key", value) == 0) {
        if (strlen(value) == 16) {
            memcpy(aes_key, value, 16);
        } else {
            APP_ERR("aes key in %s is not 16 characters, using the built-in key",
                    APPSERVER_SETTINGS);
        }
    }
    if (orvan_ini_getkey(APPSERVER_SETTINGS, "aes", "iv", value) == 0) {
        unsigned char iv[16];
        bool ok = strlen(value) == 32;
        for (int i = 0; ok && i < 16; i++) {
            int hi = hex_digit(value[2 * i]), lo = hex_digit(value[2 * i + 1]);
            ok = hi >= 0 && lo >= 0;
            iv[i] = static_cast<unsigned char>(hi << 4 | lo);
        }
        if (ok) {
            memcpy(aes_iv, iv, 16);
        } else {
            APP_ERR("aes iv in %s is not 32 hex digits, using the built-in vector",
                    APPSERVER_SETTINGS);
        }
    }
    OPENSSL_cleanse(value, sizeof(value));
}

namespace {

const char *ip_text(const appserver_cli_info *c, char buf[INET_ADDRSTRLEN]) {
    if (!inet_ntop(AF_INET, &c->cli_in.sin_addr, buf, INET_ADDRSTRLEN)) {
        snprintf(buf, INET_ADDRSTRLEN, "?");
    }
    return buf;
}

int same_address(const void *data, const void *key) {
    const appserver_cli_info *a = static_cast<const appserver_cli_info *>(data);
    const appserver_cli_info *b = static_cast<const appserver_cli_info *>(key);
    return a->cli_in.sin_addr.s_addr == b->cli_in.sin_addr.s_addr ? 0 : 1;
}

int same_entry(const void *data, const void *key) {
    return data == key ? 0 : 1;
}

void free_client(void *data) {
    client_entry *c = static_cast<client_entry *>(data);
    close(c->info.client_fd);
    free(c->body);
    free(c);
}

void free_command(void *data) {
    command_info *c = static_cast<command_info *>(data);
    free(c->cmd_json);
    free(c);
}

void put_le32(uint8_t *p, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

int32_t get_le32(const uint8_t *p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

int64_t ms_since(const struct timespec &t) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec - t.tv_sec) * 1000 + (now.tv_nsec - t.tv_nsec) / 1000000;
}

}  // namespace

uint8_t *appserver_build_message(const char *text, size_t *out_len) {
    size_t len = strlen(text);
    if (len > INT32_MAX - 32) {
        APP_ERR("message too long(%zu)", len);
        return nullptr;
    }
    size_t body_len = (len / 16 + 1) * 16;
    uint8_t *msg = static_cast<uint8_t *>(malloc(sizeof(cmd_header) + body_len));
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int n1 = 0, n2 = 0;
    bool ok =
        msg && ctx && EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, aes_key, aes_iv) &&
        EVP_EncryptUpdate(ctx, msg + sizeof(cmd_header), &n1,
                          reinterpret_cast<const unsigned char *>(text), static_cast<int>(len)) &&
        EVP_EncryptFinal_ex(ctx, msg + sizeof(cmd_header) + n1, &n2) &&
        static_cast<size_t>(n1 + n2) == body_len;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
        APP_ERR("aes encrypt failed");
        free(msg);
        return nullptr;
    }
    put_le32(msg, 12);
    put_le32(msg + 4, 1);
    put_le32(msg + 8, static_cast<int32_t>(body_len));
    *out_len = sizeof(cmd_header) + body_len;
    return msg;
}

int32_t appserver_body_length(const uint8_t header[12]) {
    int32_t n = get_le32(header + 8);
    return n > 0 && n % 16 == 0 && n <= APPSERVER_MAX_BODY ? n : -1;
}

char *appserver_decrypt_body(const uint8_t *body, int32_t n) {
    uint8_t *plain = static_cast<uint8_t *>(malloc(static_cast<size_t>(n) + 1));
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int n1 = 0, n2 = 0;
    bool ok = plain && ctx &&
              EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, aes_key, aes_iv) &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) && EVP_DecryptUpdate(ctx, plain, &n1, body, n) &&
              EVP_DecryptFinal_ex(ctx, plain + n1, &n2);
    EVP_CIPHER_CTX_free(ctx);
    if (!ok || n1 + n2 != n) {
        APP_ERR("aes decrypt failed, ret = %d", -1);
        free(plain);
        return nullptr;
    }
    // The last byte counts the bytes to clear at the end (0: none). Phone
    // apps pad in more than one way (PKCS#7, zeros), so the text is what
    // comes before the first zero byte once they are cleared.
    int align_len = (n + 15) / 16 * 16;
    int pad = plain[n - 1];
    if (pad >= align_len) {
        APP_ERR("pad(%d) > align_len(%d)", pad, align_len);
        free(plain);
        return nullptr;
    }
    memset(plain + n - pad, 0, static_cast<size_t>(pad));
    plain[n] = 0;
    if (plain[0] == 0) {
        APP_ERR("aes decrypt failed, ret = %d", 0);
        free(plain);
        return nullptr;
    }
    return reinterpret_cast<char *>(plain);
}

namespace {

// Sends all bytes; a failing send is tried again up to kIoRetries times in all.
int send_all(int fd, const uint8_t *buf, size_t len) {
    int retries = kIoRetries;
    size_t done = 0;
    while (done < len) {
        ssize_t r = send(fd, buf + done, len - done, MSG_NOSIGNAL);
        if (r > 0) {
            done += static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && (errno == EPIPE || errno == ECONNRESET)) {
            return -1;  // the peer is gone; trying again cannot help
        }
        if (--retries <= 0 || !is_running) {
            return -1;
        }
        APP_ERR("retry left %d", retries);
    }
    return 0;
}

// Marks a client whose send failed: the listener closes and removes it.
void drop_for_send(client_entry *c) {
    __atomic_store_n(&c->dead, true, __ATOMIC_RELEASE);
    shutdown(c->info.client_fd, SHUT_RDWR);
}

bool queue_has_room() {
    pthread_mutex_lock(&cmd_mutex);
    bool room = list_get_length(&cmd_list) < kQueueMax;
    pthread_mutex_unlock(&cmd_mutex);
    return room;
}

// Queues a command; false when the queue is full with it.
bool queue_command(const client_entry *c, char *text) {
    command_info *cmd = static_cast<command_info *>(malloc(sizeof(command_info)));
    if (!cmd) {
        APP_ERR("out of memory, command dropped");
        free(text);
        return queue_has_room();
    }
    cmd->owner = c->info;
    cmd->cmd_json = text;
    pthread_mutex_lock(&cmd_mutex);
    list_insert_at_tail(&cmd_list, cmd);
    bool room = list_get_length(&cmd_list) < kQueueMax;
    pthread_cond_signal(&cond_var);
    pthread_mutex_unlock(&cmd_mutex);
    return room;
}

// Reads up to kReadBudget bytes of what a readable client has sent and queues
// every whole message. Nothing is read while the queue is full: the rest waits
// in the client's socket buffer. false: the client is to be dropped (its one
// error line already printed).
bool receive_from(client_entry *c) {
    char ip[INET_ADDRSTRLEN];
    int fd = c->info.client_fd;
    if (!queue_has_room()) {
        return true;
    }
    for (size_t budget = kReadBudget; budget > 0;) {
        uint8_t *dst;
        size_t want;
        if (c->hdr_have < sizeof(c->hdr)) {
            dst = c->hdr + c->hdr_have;
            want = sizeof(c->hdr) - c->hdr_have;
        } else {
            dst = c->body + c->body_have;
            want = static_cast<size_t>(c->body_len - c->body_have);
        }
        ssize_t r = recv(fd, dst, want < budget ? want : budget, MSG_DONTWAIT);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        }
        if (r == 0) {
            // Leaving between messages is the normal end of a session; a
            // failed send was reported already.
            if (c->hdr_have > 0 && !__atomic_load_n(&c->dead, __ATOMIC_ACQUIRE)) {
                APP_ERR("client closed in a message: fd %d ip %s", fd, ip_text(&c->info, ip));
            }
            return false;
        }
        if (r < 0) {
            APP_ERR("recv failed: %s: fd %d ip %s", strerror(errno), fd, ip_text(&c->info, ip));
            return false;
        }
        clock_gettime(CLOCK_MONOTONIC, &c->progress);
        budget -= static_cast<size_t>(r);
        if (c->hdr_have < sizeof(c->hdr)) {
            c->hdr_have += static_cast<size_t>(r);
            if (c->hdr_have < sizeof(c->hdr)) {
                continue;
            }
            // Refused before anything is allocated for it.
            int32_t n = appserver_body_length(c->hdr);
            if (n < 0) {
                APP_ERR("bad body length %d: fd %d ip %s", get_le32(c->hdr + 8), fd,
                        ip_text(&c->info, ip));
                return false;
            }
            c->body = static_cast<uint8_t *>(malloc(static_cast<size_t>(n)));
            if (!c->body) {
                APP_ERR("out of memory: fd %d ip %s", fd, ip_text(&c->info, ip));
                return false;
            }
            c->body_len = n;
            c->body_have = 0;
            continue;
        }
        c->body_have += static_cast<int32_t>(r);
        if (c->body_have < c->body_len) {
            continue;
        }
        char *text = appserver_decrypt_body(c->body, c->body_len);
        free(c->body);
        c->body = nullptr;
        c->hdr_have = 0;
        if (!text) {
            return false;
        }
        if (!queue_command(c, text)) {
            return true;
        }
    }
    return true;
}

enum accept_result { ACCEPT_TOOK, ACCEPT_NONE, ACCEPT_NO_DESCRIPTOR };

// Takes one waiting connection.
accept_result accept_client(int lfd) {
    struct sockaddr_in addr;
    socklen_t alen = sizeof(addr);
    int fd = accept4(lfd, reinterpret_cast<struct sockaddr *>(&addr), &alen, SOCK_CLOEXEC);
    if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) {
            return ACCEPT_TOOK;
        }
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            return ACCEPT_NO_DESCRIPTOR;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            APP_ERR("accept failed: %s", strerror(errno));
        }
        return ACCEPT_NONE;
    }
    struct timeval snd = {2, 0};
    if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof(snd)) < 0) {
        APP_ERR("set send timeout: %s", strerror(errno));
    }
    client_entry *c = static_cast<client_entry *>(calloc(1, sizeof(client_entry)));
    if (!c) {
        APP_ERR("out of memory, connection refused");
        close(fd);
        return ACCEPT_TOOK;
    }
    c->info.cli_in = addr;
    c->info.client_fd = fd;
    pthread_mutex_lock(&client_mutex);
    client_entry *old =
        static_cast<client_entry *>(list_delete(&client_list, &c->info, same_address));
    list_insert_at_tail(&client_list, c);
    pthread_mutex_unlock(&client_mutex);
    if (old) {
        free_client(old);
    }
    return ACCEPT_TOOK;
}

void remove_client(client_entry *c) {
    pthread_mutex_lock(&client_mutex);
    list_delete(&client_list, c, same_entry);
    pthread_mutex_unlock(&client_mutex);
    free_client(c);
}

int open_listener() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        APP_ERR("socket create failed: %s", strerror(errno));
        return -1;
    }
    int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) < 0) {
        APP_ERR("set reuse address: %s", strerror(errno));
    }
    struct timeval snd = {2, 0}, rcv = {3, 0};
    if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof(snd)) < 0) {
        APP_ERR("set send timeout: %s", strerror(errno));
    }
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof(rcv)) < 0) {
        APP_ERR("set receive timeout: %s", strerror(errno));
    }
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(APPSERVER_TCP_PORT);
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) < 0) {
        APP_ERR("socket bind failed: %s", strerror(errno));
        close(fd);
        return -1;
    }
    if (listen(fd, 10) < 0) {
        APP_ERR("socket listen failed: %s", strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

void stop_all() {
    is_running = false;
    pthread_mutex_lock(&cmd_mutex);
    pthread_cond_broadcast(&cond_var);
    pthread_cond_broadcast(&space_var);
    pthread_mutex_unlock(&cmd_mutex);
    pthread_mutex_lock(&deviceinfo_lock);
    pthread_cond_broadcast(&broadcast_var);
    pthread_mutex_unlock(&deviceinfo_lock);
}

void *server_thread(void *) {
    int lfd = open_listener();
    if (lfd < 0) {
        stop_all();
        return nullptr;
    }
    struct pollfd *fds = nullptr;
    client_entry **owners = nullptr;
    size_t cap = 0;
    size_t turn = 0;
    int backoff_ms = 0;  // 0: accepting
    struct timespec backoff_from = {0, 0};
    while (is_running) {
        // Hold back while the handler is behind: the senders wait in their
        // socket buffers instead of in our memory.
        pthread_mutex_lock(&cmd_mutex);
        while (is_running && list_get_length(&cmd_list) >= kQueueMax) {
            struct timespec until;
            clock_gettime(CLOCK_REALTIME, &until);
            until.tv_nsec += 100 * 1000000L;
            if (until.tv_nsec >= 1000000000L) {
                until.tv_sec++;
                until.tv_nsec -= 1000000000L;
            }
            pthread_cond_timedwait(&space_var, &cmd_mutex, &until);
        }
        pthread_mutex_unlock(&cmd_mutex);

        pthread_mutex_lock(&client_mutex);
        size_t n = static_cast<size_t>(list_get_length(&client_list)) + 1;
        if (n > cap) {
            struct pollfd *nf = static_cast<struct pollfd *>(realloc(fds, n * sizeof(*fds)));
            if (nf)
                fds = nf;
            client_entry **no = static_cast<client_entry **>(realloc(owners, n * sizeof(*owners)));
            if (no)
                owners = no;
            if (!nf || !no) {
                pthread_mutex_unlock(&client_mutex);
                APP_ERR("out of memory");
                usleep(100 * 1000);
                continue;
            }
            cap = n;
        }
        int wait_ms = kPollMs;
        fds[0].fd = lfd;
        if (backoff_ms > 0) {
            long left = backoff_ms - ms_since(backoff_from);
            if (left > 0) {
                fds[0].fd = -1;  // poll leaves it out
                wait_ms = static_cast<int>(left < kPollMs ? left : kPollMs);
            }
        }
        fds[0].events = POLLIN;
        fds[0].revents = 0;
        size_t i = 1;
        for (node *p = client_list.head; p; p = p->next, i++) {
            owners[i] = static_cast<client_entry *>(p->data);
            fds[i].fd = owners[i]->info.client_fd;
            fds[i].events = POLLIN;
        }
        pthread_mutex_unlock(&client_mutex);

        int r = poll(fds, static_cast<nfds_t>(n), wait_ms);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            APP_ERR("poll failed: %s", strerror(errno));
            break;
        }
        // Clients first: accepting may replace one of them. Each pass starts
        // one client further on, so that when the queue fills up part way
        // through, no client is always the one left out.
        size_t first = n > 1 ? turn++ % (n - 1) : 0;
        for (size_t k = 0; k + 1 < n; k++) {
            i = 1 + (first + k) % (n - 1);
            client_entry *c = owners[i];
            bool keep = true;
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                keep = receive_from(c);
            } else if (c->hdr_have > 0 && ms_since(c->progress) >= kStallMs) {
                char ip[INET_ADDRSTRLEN];
                APP_ERR("recv timeout: fd %d ip %s", c->info.client_fd, ip_text(&c->info, ip));
                keep = false;
            }
            if (!keep) {
                remove_client(c);
                backoff_ms = backoff_ms > 0 ? kAcceptBackoffMinMs : 0;  // a descriptor is free
            }
        }
        // Everyone waiting, so that a burst of connections never overflows
        // the short backlog.
        if (fds[0].revents & POLLIN) {
            for (int k = 0; k < 64; k++) {
                accept_result a = accept_client(lfd);
                if (a == ACCEPT_NO_DESCRIPTOR) {
                    if (backoff_ms == 0) {
                        APP_ERR("accept failed: %s, waiting for a free descriptor",
                                strerror(errno));
                    }
                    backoff_ms = backoff_ms == 0 ? kAcceptBackoffMinMs
                                                 : std::min(2 * backoff_ms, kAcceptBackoffMaxMs);
                    clock_gettime(CLOCK_MONOTONIC, &backoff_from);
                    break;
                }
                if (a == ACCEPT_TOOK && backoff_ms > 0) {
                    // Taken, maybe with the last descriptor: the back-off
                    // ends once accept finds descriptors and nobody waiting.
                    backoff_ms = kAcceptBackoffMinMs;
                }
                if (a == ACCEPT_NONE) {
                    backoff_ms = 0;
                    break;
                }
            }
        }
    }
    free(fds);
    free(owners);
    pthread_mutex_lock(&client_mutex);
    list_destroy(&client_list, free_client);
    pthread_mutex_unlock(&client_mutex);
    close(lfd);
    return nullptr;
}

char *dup_member(json_object *obj, const char *key) {
    json_object *v;
    if (!json_object_object_get_ex(obj, key, &v) || !json_object_is_type(v, json_type_string)) {
        return nullptr;
    }
    return strdup(json_object_get_string(v));
}

}  // namespace

json_object *appserver_split_command(const char *text, char **scope, char **command, char **data) {
    *scope = *command = *data = nullptr;
    json_object *obj = json_tokener_parse(text);
    if (!obj || !json_object_is_type(obj, json_type_object)) {
        APP_ERR("command is not a JSON object, dropped");
        json_object_put(obj);
        return nullptr;
    }
    *scope = dup_member(obj, "scope");
    *command = dup_member(obj, "command");
    json_object_object_del(obj, "scope");
    json_object_object_del(obj, "command");
    if (!*scope) {
        *scope = strdup(kDefaultScope);
    }
    *data = strdup(json_object_to_json_string_ext(
        obj, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE));
    if (!*scope || !*data) {
        APP_ERR("out of memory, command dropped");
        json_object_put(obj);
        free(*scope);
        free(*command);
        free(*data);
        *scope = *command = *data = nullptr;
        return nullptr;
    }
    return obj;
}

namespace {

void run_amazon(json_object *data) {
    void *lib = dlopen("libamazon.so", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        APP_ERR("%s", dlerror());
        return;
    }
    amazon_fn fn = reinterpret_cast<amazon_fn>(dlsym(lib, "orvan_amazon_set_authorization"));
    if (!fn) {
        APP_ERR("%s", dlerror());
        dlclose(lib);
        return;
    }
    char *code = dup_member(data, "authorizationCode");
    char *uri = dup_member(data, "redirectUri");
    char *client = dup_member(data, "clientId");
    char *verifier = dup_member(data, "codeVerifier");
    fn(code, uri, client, verifier);
    free(code);
    free(uri);
    free(client);
    free(verifier);
    dlclose(lib);
}

void run_multiroom(command_info *cmd) {
    if (!app_function) {
        void *lib = dlopen("libmulroom.so", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            APP_ERR("%s", dlerror());
            return;
        }
        app_function = reinterpret_cast<mulroom_fn>(dlsym(lib, "orvan_mulroom_app_command_handle"));
        if (!app_function) {
            APP_ERR("%s", dlerror());
            dlclose(lib);
            return;
        }
    }
    char *reply = nullptr;
    app_function(cmd->cmd_json, &reply);
    if (reply) {
        printf("###:\n%s\n", reply);
        fflush(stdout);
        orvan_appserver_response(nullptr, reply, &cmd->owner);
        free(reply);
    }
}

void handle_command(command_info *cmd) {
    char *scope = nullptr, *command = nullptr, *data = nullptr;
    json_object *obj = appserver_split_command(cmd->cmd_json, &scope, &command, &data);
    if (!obj) {
        return;
    }
    if (strcmp(scope, "amazon") == 0) {
        run_amazon(obj);
    } else if (strcmp(scope, "multiroom") == 0) {
        run_multiroom(cmd);
    } else {
        appserver_cli_info owner = cmd->owner;
        app_callback(scope, command, data, &owner);
    }
    json_object_put(obj);
    free(scope);
    free(command);
    free(data);
}

void *command_thread(void *) {
    pthread_mutex_lock(&cmd_mutex);
    while (is_running) {
        if (is_empty(&cmd_list)) {
            pthread_cond_wait(&cond_var, &cmd_mutex);
            continue;
        }
        command_info *cmd = static_cast<command_info *>(list_delete_at_index(&cmd_list, 0));
        pthread_cond_signal(&space_var);
        pthread_mutex_unlock(&cmd_mutex);
        handle_command(cmd);
        free_command(cmd);
        pthread_mutex_lock(&cmd_mutex);
    }
    list_destroy(&cmd_list, free_command);
    pthread_mutex_unlock(&cmd_mutex);
    return nullptr;
}

// Builds the announcement for name (null: the default one) into deviceinfo.
// Called with deviceinfo_lock held.
char *rename_locked(const char *devicename) {
    char name[APPSERVER_NAME_MAX + 16];
    char mac[MAC_ADDR_STR_LEN];
    char ip[IP_ADDR_STR_LEN];
    if (devicename) {
        size_t len = strlen(devicename);
        if (len >= APPSERVER_NAME_MAX) {
            APP_ERR("devicename too long(%zu, expect < %d)", len, APPSERVER_NAME_MAX);
            return nullptr;
        }
        snprintf(name, sizeof(name), "%s", devicename);
    } else {
        if (get_mac_addr(kIface, mac, MAC_ADDR_PLAIN) != 0 || strlen(mac) != 12) {
            APP_ERR("can not get wlan0 mac address.");
            APP_ERR("can not get devicename");
            return nullptr;
        }
        snprintf(name, sizeof(name), "Harmovista-%s", mac + 4);
    }
    if (get_ip_addr(kIface, ip, sizeof(ip)) != 0) {
        APP_ERR("can not get wlan0 ip address");
        return nullptr;
    }
    if (get_mac_addr(kIface, mac, MAC_ADDR_COLON) != 0) {
        APP_ERR("can not get wlan0 mac address.");
        return nullptr;
    }
    json_object *obj = json_object_new_object();
    if (!obj) {
        return nullptr;
    }
    json_object_object_add(obj, "name", json_object_new_string(name));
    json_object_object_add(obj, "ip", json_object_new_string(ip));
    json_object_object_add(obj, "mac", json_object_new_string(mac));
    char *text = strdup(json_object_to_json_string_ext(
        obj, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE));
    json_object_put(obj);
    if (!text) {
        return nullptr;
    }
    free(deviceinfo);
    deviceinfo = text;
    return deviceinfo;
}

void *broadcast_thread(void *) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        APP_ERR("broadcast socket failed: %s", strerror(errno));
    } else {
        int one = 1;
        if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one)) < 0) {
            APP_ERR("set broadcast: %s", strerror(errno));
        }
    }
    struct sockaddr_in to;
    memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    to.sin_port = htons(APPSERVER_UDP_PORT);
    pthread_mutex_lock(&deviceinfo_lock);
    while (is_running) {
        if (!deviceinfo && !rename_locked(nullptr)) {
            APP_ERR("setup broadcast package error, re-try...");
        } else if (fd >= 0 && sendto(fd, deviceinfo, strlen(deviceinfo), 0,
                                     reinterpret_cast<struct sockaddr *>(&to), sizeof(to)) < 0) {
            APP_ERR("broadcast send failed: %s", strerror(errno));
        }
        struct timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += kBroadcastSeconds;
        while (is_running &&
               pthread_cond_timedwait(&broadcast_var, &deviceinfo_lock, &until) != ETIMEDOUT) {
        }
    }
    free(deviceinfo);
    deviceinfo = nullptr;
    pthread_mutex_unlock(&deviceinfo_lock);
    if (fd >= 0) {
        close(fd);
    }
    return nullptr;
}

void join_all() {
    pthread_join(appserver_register_pthread, nullptr);
    pthread_join(appserver_command_pthread, nullptr);
    pthread_join(appserver_broadcast_pthread, nullptr);
    threads_started = false;
}

// Builds a reply text: data with "command" added.
char *reply_text(const char *command, const char *data) {
    if (!command && !data) {
        APP_ERR("command and data is NULL");
        return nullptr;
    }
    if (!command) {
        return strdup(data);
    }
    json_object *obj = data ? json_tokener_parse(data) : json_object_new_object();
    if (!obj || !json_object_is_type(obj, json_type_object)) {
        APP_ERR("data is not a JSON object");
        json_object_put(obj);
        return nullptr;
    }
    json_object_object_add(obj, "command", json_object_new_string(command));
    char *text = strdup(json_object_to_json_string_ext(
        obj, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE));
    json_object_put(obj);
    return text;
}

uint8_t *reply_message(const char *command, const char *data, size_t *len) {
    char *text = reply_text(command, data);
    if (!text) {
        return nullptr;
    }
    uint8_t *msg = appserver_build_message(text, len);
    free(text);
    return msg;
}

}  // namespace

extern "C" int orvan_appserver_register_callback(long max_cmd_len, appserver_callback callback) {
    (void)max_cmd_len;
    if (!callback) {
        APP_ERR("appserver callback func is null");
        return -1;
    }
    pthread_mutex_lock(&lifecycle_mutex);
    if (is_running) {
        pthread_mutex_unlock(&lifecycle_mutex);
        APP_ERR("appserver is already running");
        return -1;
    }
    if (threads_started) {
        join_all();  // a server that ended by itself (no socket)
    }
    appserver_load_crypto_settings();
    app_callback = callback;
    list_init(&client_list);
    list_init(&cmd_list);
    is_running = true;
    int made = 0;
    if (pthread_create(&appserver_register_pthread, nullptr, server_thread, nullptr) == 0) {
        made++;
        if (pthread_create(&appserver_command_pthread, nullptr, command_thread, nullptr) == 0) {
            made++;
            if (pthread_create(&appserver_broadcast_pthread, nullptr, broadcast_thread, nullptr) ==
                0) {
                made++;
            }
        }
    }
    if (made < 3) {
        APP_ERR("create thread failed");
        stop_all();
        if (made > 0)
            pthread_join(appserver_register_pthread, nullptr);
        if (made > 1)
            pthread_join(appserver_command_pthread, nullptr);
        pthread_mutex_unlock(&lifecycle_mutex);
        return -1;
    }
    threads_started = true;
    pthread_mutex_unlock(&lifecycle_mutex);
    return 0;
}

extern "C" int orvan_appserver_response(char *command, char *data, appserver_cli_info *owner) {
    if (!owner) {
        APP_ERR("owner is NULL");
        return -1;
    }
    char ip[INET_ADDRSTRLEN];
    pthread_mutex_lock(&client_mutex);
    if (is_empty(&client_list)) {
        pthread_mutex_unlock(&client_mutex);
        APP_ERR("no client connected");
        return -1;
    }
    client_entry *c = static_cast<client_entry *>(list_search(&client_list, owner, same_address));
    if (!c || c->dead || c->info.client_fd != owner->client_fd) {
        pthread_mutex_unlock(&client_mutex);
        APP_ERR("no such client: fd %d ip %s", owner->client_fd, ip_text(owner, ip));
        return -1;
    }
    size_t len = 0;
    uint8_t *msg = reply_message(command, data, &len);
    int ret = -1;
    if (msg) {
        pthread_mutex_lock(&send_mutex);
        ret = send_all(c->info.client_fd, msg, len);
        pthread_mutex_unlock(&send_mutex);
        if (ret != 0) {
            APP_ERR("send response fail client delete : fd %d ip %s", c->info.client_fd,
                    ip_text(&c->info, ip));
            drop_for_send(c);
        }
        free(msg);
    }
    pthread_mutex_unlock(&client_mutex);
    return ret;
}

extern "C" int orvan_appserver_notify(char *command, char *data) {
    size_t len = 0;
    uint8_t *msg = reply_message(command, data, &len);
    if (!msg) {
        return -1;
    }
    char ip[INET_ADDRSTRLEN];
    pthread_mutex_lock(&client_mutex);
    for (node *p = client_list.head; p; p = p->next) {
        client_entry *c = static_cast<client_entry *>(p->data);
        if (c->dead) {
            continue;
        }
        pthread_mutex_lock(&send_mutex);
        int r = send_all(c->info.client_fd, msg, len);
        pthread_mutex_unlock(&send_mutex);
        if (r != 0) {
            APP_ERR("notify fail client delete : fd %d ip %s", c->info.client_fd,
                    ip_text(&c->info, ip));
            drop_for_send(c);
        }
    }
    pthread_mutex_unlock(&client_mutex);
    free(msg);
    return 0;
}

extern "C" char *orvan_appserver_rename(char *devicename) {
    pthread_mutex_lock(&deviceinfo_lock);
    char *text = rename_locked(devicename);
    pthread_mutex_unlock(&deviceinfo_lock);
    return text;
}

extern "C" int orvan_appserver_shutdown(void) {
    pthread_mutex_lock(&lifecycle_mutex);
    stop_all();
    if (threads_started) {
        join_all();
    }
    pthread_mutex_lock(&deviceinfo_lock);
    free(deviceinfo);  // also a name set while the server was not running
    deviceinfo = nullptr;
    pthread_mutex_unlock(&deviceinfo_lock);
    pthread_mutex_unlock(&lifecycle_mutex);
    return 0;
}
