// Song tags and audio properties of any file, by the kinds of file the
// player views open (the reader picks its parser by the name's extension).
#include "jukebox/playerview.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    static const char *const kNames[] = {"song.mp3", "song.flac", "song.ogg", "song.m4a",
                                         "song.wav", "song.ape",  "song.wma", "song.aiff"};
    std::string path = FuzzTempPath(kNames[data[0] % (sizeof kNames / sizeof kNames[0])]);
    FuzzWriteFile(path, data + 1, size - 1);
    SongProps props;
    ReadSongProps(path.c_str(), &props);
    return 0;
}
