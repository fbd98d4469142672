// List-file import (the favourites list's format) on any file, then the
// list's walks and lookups over what was imported.
#include <fuzzer/FuzzedDataProvider.h>

#include "jukebox/filelist.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    bool existing = in.ConsumeBool();
    std::string key = in.ConsumeRandomLengthString(64);
    std::string file = in.ConsumeRemainingBytesAsString();
    std::string path = FuzzTempPath("list.lst");
    FuzzWriteFile(path, file.data(), file.size());
    static CFileList list;
    if (existing) {
        list.ImportExistFile(path.c_str());
    } else {
        list.ImportFile(path.c_str());
    }
    list.FindFile(key.c_str());
    list.MachIndex(key.c_str());
    for (int i = 0; i < list.Size() && i < 64; i++) {
        list.GetNextFile();
        list.Front();
    }
    std::string out = FuzzTempPath("export.lst");
    list.ExportFile(out.c_str());
    list.ImportFile(out.c_str());
    return 0;
}
