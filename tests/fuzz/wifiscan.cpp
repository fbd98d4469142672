// Wi-Fi scan results as any driver may deliver them: the walk of the event
// stream into list entries, by the driver's wireless-extensions version.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "jukebox/scanstream.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    int we_version = data[0];
    // The result in a buffer of its own size, so a read past it is seen.
    std::vector<char> buffer(data + 1, data + size);
    static CWifiList list;
    list.EraseAll();
    wifi_inf record;
    memset(&record, 0, sizeof record);
    ReadScanStream(buffer.data(), static_cast<int>(buffer.size()), we_version, &record, &list);
    // Every name is terminated within its field.
    for (int i = 1; i <= list.Size(); i++) {
        if (strnlen(list.GetWifi(i)->essid, sizeof record.essid) == sizeof record.essid) {
            abort();
        }
    }
    return 0;
}
