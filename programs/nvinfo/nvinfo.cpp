// nvinfo: prints the NV info block.
#include <stdio.h>
#include <stdlib.h>

#include "libs/nvstore/nvstore.h"

namespace {

const char *method_name(int method) {
    switch (method) {
        case UPDATE_ONCE:
            return "UPDATE_ONCE";
        case UPDATE_TIMES:
            return "UPDATE_TIMES";
        default:
            return "UnKnown";
    }
}

// Fields read from flash are printed only up to their own end.
void field(const char *label, const char *prefix, const char *text, int size) {
    printf("%s = %s%.*s\n", label, prefix, size, text);
}

}  // namespace

int main() {
    // Read only: no lock, so it can look at a block a stuck writer holds.
    nv_info *nv = orvan_nv_get_nvinfo();
    if (nv == nullptr) {
        printf("get nvinfo failed.\n");
        return -1;
    }
    printf("[nvimage]\n");
    field("current_version", "v", nv->current_version, sizeof(nv->current_version));
    field("update_version", "v", nv->update_version, sizeof(nv->update_version));
    printf("update_flag = %d\n", static_cast<int>(nv->update_flag));
    printf("update_process = %d\n", static_cast<int>(nv->update_process));
    printf("method = %s\n", method_name(nv->method));
    field("storage", "", nv->storage, sizeof(nv->storage));
    field("location", "", nv->location, sizeof(nv->location));
    field("product", "", nv->product, sizeof(nv->product));
    field("url", "", nv->url, sizeof(nv->url));
    free(nv);
    return 0;
}
