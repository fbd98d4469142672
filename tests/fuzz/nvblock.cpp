// The NV information block as flash may hold it (torn, stale or forged):
// the reader's choice of a whole copy, then the fields the updater trusts.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "libs/nvstore/nvstore.h"
#include "libs/updater/updater.h"
#include "platform/ini.h"
#include "tests/fuzz/fuzz_util.h"

namespace {
std::string g_part;
}

void FuzzSetUp() {
    // The block lives in a file of ours, named as the device names its partition.
    g_part = FuzzTempPath("nv.img");
    if (orvan_ini_setkey(NV_SYSTEM_INI, "nv", "blkname", g_part.c_str()) != 0) {
        abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Two copies' room; what the input leaves out reads as erased flash.
    std::string image(reinterpret_cast<const char *>(data), size);
    if (image.size() < 2 * NV_INFO_SIZE) {
        image.resize(2 * NV_INFO_SIZE, '\xff');
    }
    FuzzWriteFile(g_part, image.data(), image.size());
    nv_info *nv = orvan_nv_get_nvinfo();
    if (nv == nullptr) {
        return 0;
    }
    nv->current_version[sizeof(nv->current_version) - 1] = '\0';
    nv->update_version[sizeof(nv->update_version) - 1] = '\0';
    updater_version_cmp(nv->current_version, nv->update_version);
    std::string url(nv->url, strnlen(nv->url, sizeof(nv->url)));
    urlp u;
    urlp_init(&u);
    urlp_parse(&u, url.c_str());
    urlp_uninit(&u);
    free(nv);
    free(orvan_nv_get_rodata(64));
    return 0;
}
