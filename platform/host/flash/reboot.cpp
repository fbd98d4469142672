// reboot for the simulated device: the reboot is recorded in
// /var/run/reboot.log (one line per reboot, naming the program that asked)
// and the program that asked is ended, as the device going down would end it.
// The next boot is whatever the test runs next.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main() {
    if (getenv("DEVROOT_CONTROL") == nullptr) {
        fprintf(stderr, "reboot: only the simulated device reboots here\n");
        return 1;
    }
    pid_t parent = getppid();
    char comm[64] = "?";
    char path[64];
    snprintf(path, sizeof(path), "/proc/%d/comm", static_cast<int>(parent));
    FILE *c = fopen(path, "re");
    if (c != nullptr) {
        if (fgets(comm, sizeof(comm), c) != nullptr) {
            comm[strcspn(comm, "\n")] = '\0';
        }
        fclose(c);
    }
    FILE *log = fopen("/var/run/reboot.log", "ae");
    if (log == nullptr) {
        perror("reboot: /var/run/reboot.log");
        return 1;
    }
    fprintf(log, "reboot %s\n", comm);
    fclose(log);
    sync();
    if (parent > 1) {
        kill(parent, SIGTERM);
    }
    return 0;
}
