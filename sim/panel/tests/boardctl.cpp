// boardctl: one request to a board node through the platform's stand-ins
// for its driver, as the front-panel program makes it:
//   panel_boardctl NODE REQUEST VALUE
// Status 0 when the request is answered, else 1 with the error.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: panel_boardctl NODE REQUEST VALUE\n");
        return 2;
    }
    int fd = open(argv[1], O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "%s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    int value = atoi(argv[3]);
    int rc = ioctl(fd, strtoul(argv[2], nullptr, 10), &value);
    int err = errno;
    close(fd);
    if (rc != 0) {
        fprintf(stderr, "%s\n", strerror(err));
        return 1;
    }
    return 0;
}
