// QPlay track lists (the music-list JSON of a queue) and the look-ups of
// tracks and their members by index and name.
#include <stdlib.h>

#include <fuzzer/FuzzedDataProvider.h>

#include "libs/render/render_internal.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    int next = in.ConsumeIntegralInRange(-2, 40);
    int index = in.ConsumeIntegralInRange(-2, 40);
    std::string name = in.ConsumeRandomLengthString(32);
    std::string tracks = in.ConsumeRemainingBytesAsString();
    int count = render_qplay_set_tracks(-1, -1, tracks.c_str());
    render_qplay_set_tracks(0, next, nullptr);
    free(GetTrackMetaData(-1, nullptr));
    free(GetTrackMetaData(index, nullptr));
    free(GetTrackMetaData(index, name.c_str()));
    static const char *const kMembers[] = {"trackURIs", "duration", "title", "creator", "album"};
    for (int i = 1; i <= count && i <= 8; i++) {
        for (const char *m : kMembers) {
            free(GetTrackMetaData(i, m));
        }
    }
    free(render_qplay_tracks_text());
    freetrackinfo();
    return 0;
}
