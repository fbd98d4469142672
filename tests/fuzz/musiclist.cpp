// The local player's music list: a medium's file names as any card may hold
// them (any bytes but '/' and NUL), through the scan into the music array's
// JSON text, which must read back with every name and path as found.
#include <fcntl.h>
#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <filesystem>
#include <set>
#include <string>

#include "libs/diskplay/diskplay.h"
#include "libs/diskplay/diskplay_internal.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

const char *const kEndings[] = {".mp3", ".flac", ".wav", ".ape", ".m4a", ""};

std::string FileName(FuzzedDataProvider &in) {
    std::string name = in.ConsumeRandomLengthString(120);
    for (char &c : name) {
        if (c == '/' || c == '\0') {
            c = '_';
        }
    }
    if (name.empty() || name == "." || name == "..") {
        name = "x";
    }
    return name + kEndings[in.ConsumeIntegralInRange<size_t>(0, 5)];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    std::string root = FuzzTempPath("medium");
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    mkdir(root.c_str(), 0755);
    std::set<std::string> paths;
    for (int i = 0; i < 12 && in.remaining_bytes() > 0; i++) {
        std::string dir = root;
        if (in.ConsumeBool()) {
            dir += "/" + FileName(in);
            mkdir(dir.c_str(), 0755);
        }
        std::string path = dir + "/" + FileName(in);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd >= 0) {
            close(fd);
            paths.insert(path);
        }
    }
    localplayer_scan_dir(root.c_str());
    char *text = orvan_localplayer_get_musiclist();
    if (text == nullptr) {
        return 0;
    }
    json_object *list = json_tokener_parse(text);
    if (list == nullptr || !json_object_is_type(list, json_type_array)) {
        fprintf(stderr, "music list is no JSON array: %s\n", text);
        abort();
    }
    for (size_t i = 0; i < json_object_array_length(list); i++) {
        json_object *entry = json_object_array_get_idx(list, i), *name, *url;
        if (!json_object_object_get_ex(entry, "name", &name) ||
            !json_object_object_get_ex(entry, "url", &url) ||
            paths.count(json_object_get_string(url)) == 0 ||
            strcmp(strrchr(json_object_get_string(url), '/') + 1, json_object_get_string(name)) !=
                0) {
            fprintf(stderr, "entry %zu of the music list is not a file found: %s\n", i, text);
            abort();
        }
    }
    json_object_put(list);
    free(text);
    return 0;
}
