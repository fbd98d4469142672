// Answers of the two voice-command services, as any server may send them.
#include <fuzzer/FuzzedDataProvider.h>

#include "libs/corvo/corvo_internal.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    int service = in.ConsumeIntegralInRange(0, 1);
    std::string answer = in.ConsumeRemainingBytesAsString();
    json_object *songs = corvo_parse_answer(service, answer.c_str());
    if (songs != nullptr) {
        json_object_to_json_string_ext(songs, JSON_C_TO_STRING_PLAIN);
    }
    json_object_put(songs);
    return 0;
}
