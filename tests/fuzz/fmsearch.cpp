// Answers of the track-search platform: the token answer and the search
// answer's play URLs.
#include <stdlib.h>

#include <fuzzer/FuzzedDataProvider.h>

#include "libs/fmsearch/fmsearch.h"
#include "libs/fmsearch/fmsearch_internal.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    bool token_answer = in.ConsumeBool();
    int kind = in.ConsumeIntegralInRange(-1, 4);
    int max = in.ConsumeIntegralInRange(0, 100);
    std::string answer = in.ConsumeRemainingBytesAsString();
    if (token_answer) {
        char *token = nullptr;
        time_t expire = 0;
        fmsearch_read_token(answer.c_str(), time(nullptr), &token, &expire);
        free(token);
        return 0;
    }
    char *urls[100];
    int n = orvan_ximalaya_parse_result(answer.c_str(), kind, urls, max);
    for (int i = 0; i < n; i++) {
        free(urls[i]);
    }
    return 0;
}
