// What the update server sends as texts: info.ini (the offered version),
// filelist.ini (the files of a release, into the NV block's table), the
// server address and version texts.
#include <stdlib.h>
#include <string.h>

#include <fuzzer/FuzzedDataProvider.h>

#include "libs/updater/internal.h"
#include "libs/updater/updater.h"
#include "platform/ini.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    int method = in.ConsumeIntegralInRange(0, 3);
    std::string location = in.ConsumeBool() ? "/dev/mtdblock4" : in.ConsumeRandomLengthString(40);
    std::string url = in.ConsumeRandomLengthString(300);
    std::string other = in.ConsumeRandomLengthString(20);
    std::string info = in.ConsumeRandomLengthString(200);
    std::string list = in.ConsumeRemainingBytesAsString();
    FuzzWriteFile(UPDATER_INFO_FILE, info.data(), info.size());
    FuzzWriteFile(UPDATER_FILELIST_FILE, list.data(), list.size());

    char version[ORVAN_INI_VALUE_MAX + 1] = {0};
    if (orvan_ini_getkey(UPDATER_INFO_FILE, "update", "version", version) == 0 &&
        updater::valid_version(version)) {
        updater_version_cmp("1.0.0", version);
    }
    updater_version_cmp(version, other.c_str());

    urlp u;
    urlp_init(&u);
    urlp_parse(&u, url.c_str());
    urlp_uninit(&u);

    nv_info *nv = static_cast<nv_info *>(calloc(1, sizeof(nv_info)));
    nv->method = method;
    snprintf(nv->location, sizeof nv->location, "%s", location.c_str());
    updater::fill_table(nv);
    if (nv->file_count < 0 || nv->file_count > NV_MAX_FILES) {
        abort();  // a table the updater would walk past
    }
    free(nv);
    return 0;
}
