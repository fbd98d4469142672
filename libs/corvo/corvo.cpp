#include "libs/corvo/corvo.h"

#include <curl/curl.h>
#include <errno.h>
#include <json-c/json.h>
#include <openssl/evp.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>

#include <atomic>

#include "libs/corvo/corvo_internal.h"
#include "platform/ini.h"

#define CORVO_ERROR(fmt, ...) \
    fprintf(stderr, "[CORVO] [ERROR] %s [%d] : " fmt, __func__, __LINE__, ##__VA_ARGS__)

namespace {

const char kSection[] = "corvo";
const char kNlpPath[] = "/nlp_smart_cloud/Query";
const char kDevicePath[] = "/DeviceServer/device";

struct Settings {
    char nlp_host[ORVAN_INI_VALUE_MAX + 1];
    char device_host[ORVAN_INI_VALUE_MAX + 1];
    char device_port[ORVAN_INI_VALUE_MAX + 1];
    char app_id[ORVAN_INI_VALUE_MAX + 1];
    char robot_key[ORVAN_INI_VALUE_MAX + 1];
    char user_id[ORVAN_INI_VALUE_MAX + 1];
    char sn[ORVAN_INI_VALUE_MAX + 1];
    char device_id[ORVAN_INI_VALUE_MAX + 1];
};

// A missing key is told once per process, not on every call.
void read_setting(const char *key, const char *fallback, char *out, std::atomic<bool> &told) {
    if (orvan_ini_getkey(CORVO_SETTINGS, kSection, key, out) != 0 || out[0] == '\0') {
        if (!told.exchange(true)) {
            fprintf(stderr, "[CORVO] [INFO] %s [%d] : no %s in %s, using the default\n", __func__,
                    __LINE__, key, CORVO_SETTINGS);
        }
        snprintf(out, ORVAN_INI_VALUE_MAX + 1, "%s", fallback);
    }
}

void read_settings(Settings *s) {
    static std::atomic<bool> told[8];
    char port[16];
    snprintf(port, sizeof(port), "%d", CORVO_DEFAULT_DEVICE_PORT);
    read_setting("nlp_host", CORVO_DEFAULT_NLP_HOST, s->nlp_host, told[0]);
    read_setting("device_host", CORVO_DEFAULT_DEVICE_HOST, s->device_host, told[1]);
    read_setting("device_port", port, s->device_port, told[2]);
    read_setting("app_id", CORVO_DEFAULT_APP_ID, s->app_id, told[3]);
    read_setting("robot_key", CORVO_DEFAULT_ROBOT_KEY, s->robot_key, told[4]);
    read_setting("user_id", CORVO_DEFAULT_USER_ID, s->user_id, told[5]);
    read_setting("sn", CORVO_DEFAULT_SN, s->sn, told[6]);
    read_setting("device_id", CORVO_DEFAULT_DEVICE_ID, s->device_id, told[7]);
}

// The music list of the last successful query, guarded by list_mutex.
json_object *music_list;
pthread_mutex_t list_mutex = PTHREAD_MUTEX_INITIALIZER;

void set_music_list(json_object *list) {
    pthread_mutex_lock(&list_mutex);
    json_object *old = music_list;
    music_list = list;
    pthread_mutex_unlock(&list_mutex);
    json_object_put(old);
}

json_object *add_string(json_object *obj, const char *key, const char *value) {
    json_object *v = json_object_new_string(value);
    if (v == nullptr || json_object_object_add(obj, key, v) != 0) {
        json_object_put(v);
        return nullptr;
    }
    return v;
}

// Request of the language service, signed with SHA-1 over the application
// id, the robot key and the timestamp.
json_object *nlp_request(const Settings &s, const char *text) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // Milliseconds in 32 bits, as the service expects: the value wraps.
    uint32_t timestamp = (uint32_t)tv.tv_sec * 1000u + (uint32_t)(tv.tv_usec / 1000);
    char ts[16];
    snprintf(ts, sizeof(ts), "%u", timestamp);
    size_t n = strlen(s.app_id) + strlen(s.robot_key) + strlen(ts) + 1;
    char *joined = (char *)malloc(n);
    if (joined == nullptr) {
        CORVO_ERROR("calloc error : %s\n", strerror(errno));
        return nullptr;
    }
    snprintf(joined, n, "%s%s%s", s.app_id, s.robot_key, ts);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_len = 0;
    int ok = EVP_Digest(joined, strlen(joined), digest, &digest_len, EVP_sha1(), nullptr);
    free(joined);
    if (ok != 1) {
        return nullptr;
    }
    char signature[2 * EVP_MAX_MD_SIZE + 1];
    for (unsigned i = 0; i < digest_len; i++) {
        snprintf(signature + 2 * i, 3, "%2.2x", digest[i]);
    }
    json_object *req = json_object_new_object();
    if (req == nullptr) {
        return nullptr;
    }
    json_object *t = json_object_new_int64(timestamp);
    bool built = add_string(req, "appId", s.app_id) && add_string(req, "robotId", s.robot_key) &&
                 t != nullptr && json_object_object_add(req, "timestamp", t) == 0 &&
                 add_string(req, "nlpTxt", text) && add_string(req, "signature", signature) &&
                 add_string(req, "deviceId", s.device_id);
    if (!built) {
        json_object_put(req);
        return nullptr;
    }
    return req;
}

// Command request of the device service.
json_object *device_request(const Settings &s, const char *text) {
    json_object *req = json_object_new_object();
    json_object *content = json_object_new_object();
    if (req == nullptr || content == nullptr) {
        json_object_put(req);
        json_object_put(content);
        return nullptr;
    }
    bool built = add_string(content, "commandType", "NLPCommand") &&
                 add_string(content, "nlpData", text) && add_string(req, "appId", s.app_id) &&
                 add_string(req, "robotId", s.robot_key) &&
                 add_string(req, "protocolVersion", "1.0.0.0") &&
                 add_string(req, "userId", s.user_id) && add_string(req, "sn", s.sn) &&
                 add_string(req, "boxVersion", "") && add_string(req, "appVersion", "");
    if (!built || json_object_object_add(req, "content", content) != 0) {
        json_object_put(content);
        json_object_put(req);
        return nullptr;
    }
    return req;
}

json_object *path(json_object *obj, const char *const *keys) {
    for (; *keys != nullptr; keys++) {
        if (obj == nullptr || !json_object_is_type(obj, json_type_object) ||
            !json_object_object_get_ex(obj, *keys, &obj)) {
            return nullptr;
        }
    }
    return obj;
}

// The songs of a "musicInfo" array as the list's elements.
json_object *songs_of(json_object *music_info) {
    if (music_info == nullptr || !json_object_is_type(music_info, json_type_array)) {
        return nullptr;
    }
    static const char *const kMap[][2] = {{"artist", "artist"},
                                          {"songName", "songName"},
                                          {"songSourceAddr", "url"},
                                          {"songID", "songID"}};
    json_object *list = json_object_new_array();
    if (list == nullptr) {
        return nullptr;
    }
    size_t n = json_object_array_length(music_info);
    for (size_t i = 0; i < n; i++) {
        json_object *song = json_object_array_get_idx(music_info, i);
        json_object *item = json_object_new_object();
        if (item == nullptr || json_object_array_add(list, item) != 0) {
            json_object_put(item);
            json_object_put(list);
            return nullptr;
        }
        if (song == nullptr || !json_object_is_type(song, json_type_object)) {
            continue;
        }
        for (auto &m : kMap) {
            json_object *v;
            if (json_object_object_get_ex(song, m[0], &v) && v != nullptr &&
                !json_object_is_type(v, json_type_object) &&
                !json_object_is_type(v, json_type_array)) {
                add_string(item, m[1], json_object_get_string(v));
            }
        }
    }
    return list;
}

json_object *parse_form_a(json_object *answer) {
    static const char *const kMusic[] = {"content", "data", "musicInfo", nullptr};
    return songs_of(path(answer, kMusic));
}

json_object *parse_form_b(json_object *answer) {
    static const char *const kType[] = {"content", "cmdType", nullptr};
    static const char *const kMusic[] = {"content", "cmdData", "data", "musicInfo", nullptr};
    json_object *type = path(answer, kType);
    if (type == nullptr || !json_object_is_type(type, json_type_string) ||
        strcmp(json_object_get_string(type), "media") != 0) {
        return nullptr;
    }
    return songs_of(path(answer, kMusic));
}

struct Service {
    bool on_device_port;
    const char *path;
    json_object *(*build)(const Settings &, const char *);
    json_object *(*parse)(json_object *);
};

const Service kServices[] = {
    {false, kNlpPath, nlp_request, parse_form_a},
    {true, kDevicePath, device_request, parse_form_b},
};

struct Text {
    char *data = nullptr;
    size_t len = 0;
    bool failed = false;
    ~Text() { free(data); }
};

size_t collect(char *block, size_t size, size_t nmemb, void *user) {
    Text *t = (Text *)user;
    size_t n = size * nmemb;
    if (n > CORVO_ANSWER_MAX - t->len) {
        // A server that never stops sending must not take all memory.
        CORVO_ERROR("answer longer than %d bytes, refused\n", CORVO_ANSWER_MAX);
        free(t->data);
        t->data = nullptr;
        t->len = 0;
        t->failed = true;
        return 0;
    }
    char *grown = (char *)realloc(t->data, t->len + n + 1);
    if (grown == nullptr) {
        CORVO_ERROR("calloc error : %s\n", strerror(errno));
        free(t->data);
        t->data = nullptr;
        t->len = 0;
        t->failed = true;
        return 0;
    }
    t->data = grown;
    memcpy(t->data + t->len, block, n);
    t->len += n;
    t->data[t->len] = '\0';
    return n;
}

// POSTs body to url; the answer (owned by out) or false.
bool post(const char *url, const char *body, Text *out) {
    CURL *curl = curl_easy_init();
    if (curl == nullptr) {
        CORVO_ERROR("curl_easy_init error\n");
        return false;
    }
    struct curl_slist *headers =
        curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
    if (headers == nullptr) {
        CORVO_ERROR("curl_slist_append error\n");
        curl_easy_cleanup(curl);
        return false;
    }
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
    CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
        CORVO_ERROR("curl_easy_perform errno %d\n", (int)rc);
        return false;
    }
    return !out->failed && out->data != nullptr;
}

// One service: the songs it gave, or NULL.
json_object *ask(const Service &svc, const Settings &s, const char *text, bool *built) {
    json_object *req = svc.build(s, text);
    *built = req != nullptr;
    if (req == nullptr) {
        return nullptr;
    }
    char url[3 * (ORVAN_INI_VALUE_MAX + 1)];
    if (svc.on_device_port) {
        snprintf(url, sizeof(url), "%s:%s%s", s.device_host, s.device_port, svc.path);
    } else {
        snprintf(url, sizeof(url), "%s%s", s.nlp_host, svc.path);
    }
    Text answer;
    bool got = post(url,
                    json_object_to_json_string_ext(
                        req, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE),
                    &answer);
    json_object_put(req);
    if (!got) {
        return nullptr;
    }
    return corvo_parse_answer(static_cast<int>(&svc - kServices), answer.data);
}

}  // namespace

json_object *corvo_parse_answer(int service, const char *answer) {
    if (service < 0 || service >= static_cast<int>(sizeof kServices / sizeof kServices[0])) {
        return nullptr;
    }
    json_object *root = json_tokener_parse(answer);
    if (root == nullptr) {
        CORVO_ERROR("json_tokener_parse error\n");
        return nullptr;
    }
    json_object *songs = kServices[service].parse(root);
    json_object_put(root);
    return songs;
}

extern "C" {

char *orvan_corvo_sem(const char *text) {
    if (text == nullptr) {
        return nullptr;
    }
    Settings s;
    read_settings(&s);
    for (const Service &svc : kServices) {
        bool built;
        json_object *songs = ask(svc, s, text, &built);
        if (!built) {
            return nullptr;
        }
        if (songs != nullptr) {
            set_music_list(songs);
            char *result = strdup("music");
            if (result == nullptr) {
                CORVO_ERROR("calloc error : %s\n", strerror(errno));
            }
            return result;
        }
    }
    CORVO_ERROR("corvo sem error.\n");
    set_music_list(nullptr);
    return nullptr;
}

char *orvan_corvo_get_musiclist(void) {
    pthread_mutex_lock(&list_mutex);
    char *copy = nullptr;
    if (music_list != nullptr) {
        copy = strdup(json_object_to_json_string_ext(
            music_list, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE));
    }
    pthread_mutex_unlock(&list_mutex);
    return copy;
}

}  // extern "C"
