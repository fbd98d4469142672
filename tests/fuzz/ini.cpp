// The ini service on any file: every section and key it lists reads, and a
// key set by the writer reads back unchanged.
#include <string.h>

#include <fuzzer/FuzzedDataProvider.h>

#include "platform/ini.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    std::string section = in.ConsumeRandomLengthString(80);
    std::string key = in.ConsumeRandomLengthString(80);
    std::string value = in.ConsumeRandomLengthString(600);
    std::string file = in.ConsumeRemainingBytesAsString();
    std::string path = FuzzTempPath("settings.ini");
    FuzzWriteFile(path, file.data(), file.size());

    static char names[16][ORVAN_INI_SECTION_MAX + 1];
    int n = orvan_ini_get_sections(path.c_str(), names, 16);
    char got[ORVAN_INI_VALUE_MAX + 1];
    for (int i = 0; i < n; i++) {
        orvan_ini_getkey(path.c_str(), names[i], key.c_str(), got);
    }
    orvan_ini_getkey(path.c_str(), section.c_str(), key.c_str(), got);

    if (orvan_ini_setkey(path.c_str(), section.c_str(), key.c_str(), value.c_str()) == 0) {
        memset(got, 0, sizeof got);
        if (orvan_ini_getkey(path.c_str(), section.c_str(), key.c_str(), got) != 0 ||
            strcmp(got, value.c_str()) != 0) {
            fprintf(stderr, "key [%s] %s set to \"%s\" reads back as \"%s\"\n", section.c_str(),
                    key.c_str(), value.c_str(), got);
            abort();
        }
    }
    return 0;
}
