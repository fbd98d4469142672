#include "jukebox/scanstream.h"

#include <iwlib.h>
#include <stdlib.h>
#include <string.h>

void ScanEvent(const struct stream_descr *stream, struct iw_event *event, wifi_inf *record,
               CWifiList *list) {
    switch (event->cmd) {
        case SIOCGIWESSID: {
            memset(record->essid, 0, sizeof record->essid);
            // The name lies inside the stream: its length is the driver's
            // word, trusted no further than the stream's end.
            const char *name = static_cast<const char *>(event->u.essid.pointer);
            size_t n = event->u.essid.length;
            if (name && n && name < stream->end) {
                if (n > static_cast<size_t>(stream->end - name))
                    n = static_cast<size_t>(stream->end - name);
                if (n > static_cast<size_t>(kEssidMax))
                    n = kEssidMax;
                memcpy(record->essid, name, n);
            }
            break;
        }
        case IWEVQUAL:
            record->qual = event->u.qual.qual;
            break;
        case SIOCGIWENCODE:
            if (!event->u.data.pointer)
                event->u.data.flags |= IW_ENCODE_NOKEY;
            record->encrypt = (event->u.data.flags & IW_ENCODE_DISABLED) ? 0 : 1;
            if (record->essid[0] != '\0')
                list->Add(record);
            break;
        default:  // address, frequency, mode, rates and the rest
            break;
    }
}

namespace {

// libiw reads up to this many bytes past the end of a malformed stream (its
// fix-ups for drivers of another word size read before checking).
constexpr int kStreamSlack = 64;

}  // namespace

bool ScanVersionReadable(int we_version) {
    // Up to version 18 libiw lays pointer events out the old way and writes
    // past the caller's event record on a malformed stream.
    return we_version >= 19;
}

bool ReadScanStream(const char *buffer, int len, int we_version, wifi_inf *record,
                    CWifiList *list) {
    if (!ScanVersionReadable(we_version) || len < 0)
        return false;
    // The walk runs on a copy with zeroed room behind it, so that whatever
    // libiw reads past the end of the result stays inside our memory.
    char *copy = static_cast<char *>(calloc(1, static_cast<size_t>(len) + kStreamSlack));
    if (!copy)
        return false;
    if (len > 0)
        memcpy(copy, buffer, static_cast<size_t>(len));
    struct stream_descr stream;
    struct iw_event iwe;
    iw_init_event_stream(&stream, copy, len);
    while (iw_extract_event_stream(&stream, &iwe, we_version) > 0) {
        ScanEvent(&stream, &iwe, record, list);
    }
    free(copy);
    return true;
}
