// Stand-in for the outside voice-service library: records each call.
#include <stdio.h>

extern "C" int orvan_amazon_set_authorization(char *authorization_code, char *redirect_uri,
                                              char *client_id, char *code_verifier) {
    FILE *f = fopen("/tmp/amazon_calls.txt", "a");
    if (!f)
        return -1;
    const char *args[] = {authorization_code, redirect_uri, client_id, code_verifier};
    for (int i = 0; i < 4; i++) {
        fprintf(f, "%s%s", i ? "|" : "", args[i] ? args[i] : "(null)");
    }
    fputc('\n', f);
    fclose(f);
    return 0;
}
