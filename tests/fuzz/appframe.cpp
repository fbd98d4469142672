// The app control channel: headers and bodies as any client may send them,
// and command texts that decrypt to anything, through the server's own
// framing, decryption and command splitting.
#include <stdlib.h>
#include <string.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "libs/remote/remote_internal.h"
#include "tests/fuzz/fuzz_util.h"

void FuzzSetUp() {
    appserver_load_crypto_settings();
}

namespace {

void Split(const char *text) {
    char *scope, *command, *data;
    json_object *obj = appserver_split_command(text, &scope, &command, &data);
    json_object_put(obj);
    free(scope);
    free(command);
    free(data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool()) {
        // A header and the bytes after it, as the listener frames them.
        std::vector<uint8_t> header = in.ConsumeBytes<uint8_t>(12);
        if (header.size() < 12) {
            return 0;
        }
        std::vector<uint8_t> rest = in.ConsumeRemainingBytes<uint8_t>();
        int32_t n = appserver_body_length(header.data());
        if (n < 0 || static_cast<size_t>(n) > rest.size()) {
            return 0;
        }
        // The body alone, in a buffer of its own size.
        std::vector<uint8_t> body(rest.begin(), rest.begin() + n);
        char *text = appserver_decrypt_body(body.data(), n);
        if (text != nullptr) {
            Split(text);
        }
        free(text);
        return 0;
    }
    // A command text as an app sends it, through the sender's framing.
    std::string command = in.ConsumeRemainingBytesAsString();
    size_t len = 0;
    uint8_t *msg = appserver_build_message(command.c_str(), &len);
    if (msg == nullptr) {
        return 0;
    }
    int32_t n = appserver_body_length(msg);
    if (n < 0 || static_cast<size_t>(n) + 12 != len) {
        abort();  // the server could not read what it sends
    }
    char *text = appserver_decrypt_body(msg + 12, n);
    if (command.c_str()[0] != '\0' && (text == nullptr || strcmp(text, command.c_str()) != 0)) {
        abort();  // a command does not come through whole
    }
    Split(text != nullptr ? text : "");
    free(text);
    free(msg);
    return 0;
}
