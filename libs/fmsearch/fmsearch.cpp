#include "libs/fmsearch/fmsearch.h"

#include <curl/curl.h>
#include <json-c/json.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "libs/chain/chain.h"
#include "libs/fmsearch/fmsearch_internal.h"
#include "platform/ini.h"
#include "platform/util.h"

#define XM_ERROR(fmt, ...) \
    fprintf(stderr, "[XIMALAYA] [ERROR] %s: %d: " fmt, __func__, __LINE__, ##__VA_ARGS__)

struct ximalaya_token ximalaya_access_token = {nullptr, 0, PTHREAD_MUTEX_INITIALIZER};

namespace {

const char kSection[] = "ximalaya";
const char kTokenPath[] = "/oauth2/secure_access_token";
const char kSearchPath[] = "/search/tracks";
const char *const kUrlKinds[] = {"play_url_32", "play_url_64", "play_url_24_m4a",
                                 "play_url_64_m4a"};

struct Settings {
    char host[ORVAN_INI_VALUE_MAX + 1];
    char app_key[ORVAN_INI_VALUE_MAX + 1];
    char app_secret[ORVAN_INI_VALUE_MAX + 1];
};

// A missing key is told once per process, not on every call.
void read_setting(const char *key, const char *fallback, char *out, std::atomic<bool> &told) {
    if (orvan_ini_getkey(FMSEARCH_SETTINGS, kSection, key, out) != 0 || out[0] == '\0') {
        if (!told.exchange(true)) {
            fprintf(stderr, "[XIMALAYA] [INFO] %s: %d: no %s in %s, using the default\n", __func__,
                    __LINE__, key, FMSEARCH_SETTINGS);
        }
        snprintf(out, ORVAN_INI_VALUE_MAX + 1, "%s", fallback);
    }
}

void read_settings(Settings *s) {
    static std::atomic<bool> told[3];
    read_setting("host", FMSEARCH_DEFAULT_HOST, s->host, told[0]);
    read_setting("app_key", FMSEARCH_DEFAULT_APP_KEY, s->app_key, told[1]);
    read_setting("app_secret", FMSEARCH_DEFAULT_APP_SECRET, s->app_secret, told[2]);
}

// A request: its parameters, each a pair of heap strings, in a List.
struct Param {
    char *name;
    char *value;
};

void free_param(void *data) {
    Param *p = (Param *)data;
    free(p->name);
    free(p->value);
    free(p);
}

struct Command {
    List params;
};

Command *command_new() {
    Command *c = (Command *)calloc(1, sizeof(Command));
    if (c == nullptr) {
        XM_ERROR("calloc command failed!\n");
        return nullptr;
    }
    list_init(&c->params);
    return c;
}

void command_free(Command *c) {
    if (c != nullptr) {
        list_destroy(&c->params, free_param);
        free(c);
    }
}

bool command_add(Command *c, const char *name, const char *value) {
    Param *p = (Param *)calloc(1, sizeof(Param));
    if (p == nullptr) {
        return false;
    }
    p->name = strdup(name);
    p->value = strdup(value);
    if (p->name == nullptr || p->value == nullptr) {
        free_param(p);
        return false;
    }
    list_insert_at_tail(&c->params, p);
    return true;
}

// Exchange sort by name (byte order), reordering the list in place.
void sort_params(List *list) {
    for (node *a = list->head; a != nullptr; a = a->next) {
        for (node *b = a->next; b != nullptr; b = b->next) {
            if (strcmp(((Param *)a->data)->name, ((Param *)b->data)->name) > 0) {
                void *t = a->data;
                a->data = b->data;
                b->data = t;
            }
        }
    }
}

// A growable heap string.
struct Text {
    char *data = nullptr;
    size_t len = 0;
    bool failed = false;

    void append(const char *s, size_t n) {
        if (failed) {
            return;
        }
        char *grown = (char *)realloc(data, len + n + 1);
        if (grown == nullptr) {
            free(data);
            data = nullptr;
            len = 0;
            failed = true;
            return;
        }
        data = grown;
        memcpy(data + len, s, n);
        len += n;
        data[len] = '\0';
    }
    void append(const char *s) { append(s, strlen(s)); }
    char *release() {
        char *d = failed ? nullptr : data;
        data = nullptr;
        len = 0;
        return d;
    }
    ~Text() { free(data); }
};

bool escaped_param(const char *name) {
    return strcmp(name, "q") == 0 || strcmp(name, "tag_name") == 0;
}

// Signature of the string to sign: MD5 hex of HMAC-SHA1(secret, Base64(s)).
bool sign(const char *s, const char *secret, char hex[33]) {
    size_t n = strlen(s);
    size_t b64_len = 4 * ((n + 2) / 3);
    unsigned char *b64 = (unsigned char *)malloc(b64_len + 1);
    if (b64 == nullptr) {
        XM_ERROR("No enough memory.\n");
        return false;
    }
    int written = EVP_EncodeBlock(b64, (const unsigned char *)s, (int)n);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int mac_len = 0;
    bool ok = HMAC(EVP_sha1(), secret, (int)strlen(secret), b64, (size_t)written, mac, &mac_len) !=
              nullptr;
    free(b64);
    unsigned char md5[EVP_MAX_MD_SIZE];
    unsigned int md5_len = 0;
    ok = ok && EVP_Digest(mac, mac_len, md5, &md5_len, EVP_md5(), nullptr) == 1 && md5_len == 16;
    if (!ok) {
        return false;
    }
    for (unsigned i = 0; i < 16; i++) {
        snprintf(hex + 2 * i, 3, "%02x", md5[i]);
    }
    return true;
}

// Sorts the parameters and returns the request's parameter text, signed:
// "n1=v1&n2=v2...&sig=<signature>" (heap), or NULL.
char *signed_params(Command *c, const char *secret) {
    sort_params(&c->params);
    Text plain, wire;
    for (node *n = c->params.head; n != nullptr; n = n->next) {
        Param *p = (Param *)n->data;
        if (n != c->params.head) {
            plain.append("&");
            wire.append("&");
        }
        plain.append(p->name);
        plain.append("=");
        plain.append(p->value);
        wire.append(p->name);
        wire.append("=");
        if (escaped_param(p->name)) {
            char *e = curl_easy_escape(nullptr, p->value, 0);
            if (e == nullptr) {
                return nullptr;
            }
            wire.append(e);
            curl_free(e);
        } else {
            wire.append(p->value);
        }
    }
    if (plain.failed || wire.failed) {
        return nullptr;
    }
    char sig[33];
    if (!sign(plain.data != nullptr ? plain.data : "", secret, sig)) {
        return nullptr;
    }
    wire.append("&sig=");
    wire.append(sig);
    return wire.release();
}

size_t collect(char *block, size_t size, size_t nmemb, void *user) {
    Text *t = (Text *)user;
    size_t n = size * nmemb;
    if (!t->failed && n > FMSEARCH_ANSWER_MAX - t->len) {
        // A server that never stops sending must not take all memory.
        XM_ERROR("answer longer than %d bytes, refused\n", FMSEARCH_ANSWER_MAX);
        free(t->data);
        t->data = nullptr;
        t->len = 0;
        t->failed = true;
        return 0;
    }
    t->append(block, n);
    return t->failed ? 0 : n;
}

// Performs one transfer; post_body NULL means GET. The answer (heap) or NULL.
char *transfer(const char *url, const char *post_body) {
    CURL *curl = curl_easy_init();
    if (curl == nullptr) {
        return nullptr;
    }
    Text answer;
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    if (post_body != nullptr) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post_body);
    }
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
        return nullptr;
    }
    return answer.release();
}

void device_id(char out[MAC_ADDR_STR_LEN]) {
    if (get_mac_addr("wlan0", out, MAC_ADDR_PLAIN) != 0) {
        snprintf(out, MAC_ADDR_STR_LEN, "%s", "000.000.000.000");
    }
}

char *join_url(const char *host, const char *path, const char *query) {
    Text t;
    t.append(host);
    t.append(path);
    if (query != nullptr) {
        t.append("?");
        t.append(query);
    }
    return t.release();
}

// Asks for a new token; under the token mutex.
void renew_token_locked(const Settings &s) {
    free(ximalaya_access_token.token);
    ximalaya_access_token.token = nullptr;
    ximalaya_access_token.expire = 0;

    time_t now = time(nullptr);
    // The platform's timestamp is milliseconds in 32 bits: it wraps.
    uint32_t timestamp = (uint32_t)now * 1000u;
    char ts[16];
    snprintf(ts, sizeof(ts), "%lu", (unsigned long)timestamp);
    unsigned seed = (unsigned)now;
    char nonce[32];
    int len = 8 + rand_r(&seed) % 24;
    for (int i = 0; i < len; i++) {
        nonce[i] = (char)('a' + rand_r(&seed) % 26);
    }
    nonce[len] = '\0';
    char dev[MAC_ADDR_STR_LEN];
    device_id(dev);

    Command *c = command_new();
    if (c == nullptr) {
        return;
    }
    bool ok = command_add(c, "client_id", s.app_key) && command_add(c, "device_id", dev) &&
              command_add(c, "grant_type", "client_credentials") &&
              command_add(c, "timestamp", ts) && command_add(c, "nonce", nonce);
    char *body = ok ? signed_params(c, s.app_secret) : nullptr;
    command_free(c);
    char *url = body != nullptr ? join_url(s.host, kTokenPath, nullptr) : nullptr;
    char *answer = url != nullptr ? transfer(url, body) : nullptr;
    free(url);
    free(body);
    if (answer == nullptr) {
        return;
    }
    fmsearch_read_token(answer, now, &ximalaya_access_token.token, &ximalaya_access_token.expire);
    free(answer);
}

// A heap copy of a valid token, renewing it when needed; NULL when none.
char *current_token(const Settings &s) {
    pthread_mutex_lock(&ximalaya_access_token.mutex);
    if (ximalaya_access_token.token == nullptr || time(nullptr) >= ximalaya_access_token.expire) {
        renew_token_locked(s);
    }
    char *copy =
        ximalaya_access_token.token != nullptr ? strdup(ximalaya_access_token.token) : nullptr;
    pthread_mutex_unlock(&ximalaya_access_token.mutex);
    return copy;
}

}  // namespace

bool fmsearch_read_token(const char *answer, time_t now, char **token, time_t *expire) {
    json_object *root = json_tokener_parse(answer);
    json_object *tok, *exp;
    bool got = false;
    if (root != nullptr && json_object_object_get_ex(root, "access_token", &tok) &&
        json_object_is_type(tok, json_type_string)) {
        int64_t expires_in = 0;
        if (json_object_object_get_ex(root, "expires_in", &exp)) {
            expires_in = json_object_get_int64(exp);  // a number or its decimal text
        }
        // The server's lifetime is held within what the expiry time can take.
        if (expires_in < 0) {
            expires_in = 0;
        } else if (expires_in > FMSEARCH_TOKEN_LIFE_MAX) {
            expires_in = FMSEARCH_TOKEN_LIFE_MAX;
        }
        *token = strdup(json_object_get_string(tok));
        *expire = now + (time_t)expires_in - 600;
        got = *token != nullptr;
    }
    json_object_put(root);
    return got;
}

extern "C" {

char *orvan_ximalaya_search_music(const char *text, int count) {
    if (text == nullptr) {
        return nullptr;
    }
    Settings s;
    read_settings(&s);
    char *token = current_token(s);
    if (token == nullptr) {
        XM_ERROR("access_token is NULL\n");
        return nullptr;
    }
    char count_text[12];
    snprintf(count_text, sizeof(count_text), "%d", count >= 1 && count <= 98 ? count : 20);
    char dev[MAC_ADDR_STR_LEN];
    device_id(dev);
    Command *c = command_new();
    bool ok = c != nullptr && command_add(c, "app_key", s.app_key) &&
              command_add(c, "client_os_type", "4") && command_add(c, "device_id", dev) &&
              command_add(c, "access_token", token) && command_add(c, "category_id", "2") &&
              command_add(c, "q", text) && command_add(c, "count", count_text) &&
              command_add(c, "page", "1");
    free(token);
    if (!ok) {
        XM_ERROR("commad is NULL\n");
        command_free(c);
        return nullptr;
    }
    char *query = signed_params(c, s.app_secret);
    command_free(c);
    if (query == nullptr) {
        return nullptr;
    }
    char *url = join_url(s.host, kSearchPath, query);
    free(query);
    if (url == nullptr) {
        return nullptr;
    }
    char *answer = transfer(url, nullptr);
    free(url);
    return answer;
}

int orvan_ximalaya_parse_result(const char *json, int kind, char **urls, int max) {
    if (json == nullptr || urls == nullptr || kind < 0 || kind > XIMALAYA_PLAY_URL_64_M4A ||
        max <= 0) {
        return 0;
    }
    json_object *root = json_tokener_parse(json);
    if (root == nullptr) {
        return 0;
    }
    int stored = 0;
    json_object *tracks;
    if (json_object_object_get_ex(root, "tracks", &tracks) &&
        json_object_is_type(tracks, json_type_array)) {
        int n = (int)json_object_array_length(tracks);
        if (n > max) {
            n = max;
        }
        for (int i = 0; i < n; i++) {
            json_object *url;
            json_object *track = json_object_array_get_idx(tracks, i);
            if (track == nullptr || !json_object_object_get_ex(track, kUrlKinds[kind], &url) ||
                !json_object_is_type(url, json_type_string) ||
                json_object_get_string_len(url) == 0) {
                break;
            }
            char *copy = strdup(json_object_get_string(url));
            if (copy == nullptr) {
                break;
            }
            urls[stored++] = copy;
        }
    }
    json_object_put(root);
    return stored;
}

}  // extern "C"
