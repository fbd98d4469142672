// The favourites store on any favourites file: look-up, adding, removing
// and the import of the favourites view.
#include <fuzzer/FuzzedDataProvider.h>

#include "jukebox/filelist.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    std::string song = in.ConsumeRandomLengthString(300);
    std::string file = in.ConsumeRemainingBytesAsString();
    FuzzWriteFile(kFavFile, file.data(), file.size());
    IsExistFav(song.c_str());
    AddSongToFav(song.c_str());
    IsExistFav(song.c_str());
    static CFileList list;
    list.ImportExistFile(kFavFile);
    DelSongFromFav(song.c_str());
    list.ImportFile(kFavFile);
    return 0;
}
