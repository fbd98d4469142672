// Stand-in for the outside multiroom library: records the command text and
// answers with a reply whose spacing a JSON round trip would change.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern "C" int orvan_mulroom_app_command_handle(char *cmd, char **reply) {
    FILE *f = fopen("/tmp/mulroom_calls.txt", "a");
    if (f) {
        fprintf(f, "%s\n", cmd);
        fclose(f);
    }
    char buf[128];
    snprintf(buf, sizeof(buf), "{ \"room\" :  \"hall\", \"heard\" : %zu }", strlen(cmd));
    *reply = strdup(buf);
    return 0;
}
