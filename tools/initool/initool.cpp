// initool: reads or writes one key of an ini file through the platform's ini
// service, for scripts on the device.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/ini.h"

namespace {

void usage(const char *name) {
    printf(
        "%s - ini file read/write util.\n\n\n"
        "Options:\n"
        "  -f </path/to/file> -w/-r -s <section> -k <key> [-v <value>]\n\n"
        "Details:\n"
        "  -f: ini file path.\n"
        "  -w/-r: write/read action.\n"
        "  -s: specfy section name.\n"
        "  -k: specfy key name.\n"
        "  -v: specfy value name.(ONLY used on write action.)\n\n"
        "Examples:\n"
        "  %s -f /usr/data/system.ini -r -s volume -k music\n"
        "  %s -f /usr/data/system.ini -w -s volume -k music -v 80\n",
        name, name, name);
}

enum Action { NONE, READ, WRITE };

}  // namespace

int main(int argc, char **argv) {
    const char *name = argc > 0 ? argv[0] : "initool";
    const char *file = nullptr, *section = nullptr, *key = nullptr, *value = nullptr;
    Action action = NONE;
    int opt;
    while ((opt = getopt(argc, argv, "rwf:s:k:v:")) != -1) {
        switch (opt) {
            case 'r':
                action = READ;
                break;
            case 'w':
                action = WRITE;
                break;
            case 'f':
                file = optarg;
                break;
            case 's':
                section = optarg;
                break;
            case 'k':
                key = optarg;
                break;
            case 'v':
                value = optarg;
                break;
            default:
                usage(name);
                return -1;
        }
    }
    bool common = file != nullptr && section != nullptr && key != nullptr;
    if (action == READ && common) {
        char buffer[512];
        memset(buffer, 0, sizeof(buffer));
        if (orvan_ini_getkey(file, section, key, buffer) != 0) {
            return -1;
        }
        puts(buffer);
        return 0;
    }
    if (action == WRITE && common && value != nullptr) {
        return orvan_ini_setkey(file, section, key, value) == 0 ? 0 : -1;
    }
    usage(name);
    return -1;
}
