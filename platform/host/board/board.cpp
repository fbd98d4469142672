/* Stand-ins for the drivers of the board's amplifier and power line: the
 * state lives in the device node itself, a regular file of text lines
 * (board_private.h). */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/board/board_private.h"

namespace {

enum Op {
    kSet,    // the field becomes the int
    kGet,    // the int becomes the field
    kSetTo,  // the field becomes the request's own value
};

struct Request {
    unsigned long code;
    int field;  // index into the device's fields
    Op op;
    int value;  // for kSetTo
};

constexpr int kMaxFields = 3;

struct Device {
    const char *path;
    const char *fields[kMaxFields];
    int nfields;
    const Request *requests;
    int nrequests;
};

const Request kAmpRequests[] = {
    {11, 0, kSet, 0},
    {13, 0, kGet, 0},
    {15, 1, kSet, 0},
    {19, 2, kSet, 0},
};
const Request kPowerRequests[] = {
    {22, 0, kSetTo, 1},
    {11, 0, kSetTo, 0},
    {33, 0, kGet, 0},
};
const Device kDevices[] = {
    {"/dev/tas5711", {"volume", "boost", "mask"}, 3, kAmpRequests, 4},
    {"/dev/gpio_pm", {"power"}, 1, kPowerRequests, 3},
};

/* A node's whole text is far below this. */
constexpr size_t kMaxState = 256;

int Fail(int err) {
    errno = err;
    return -1;
}

/* The fields' values from the node's text; false unless every field has a
 * line with a value that fits an int. */
bool Parse(const Device &d, char *text, int *values) {
    bool seen[kMaxFields] = {};
    char *save = nullptr;
    for (char *line = strtok_r(text, "\n", &save); line; line = strtok_r(nullptr, "\n", &save)) {
        char name[16];
        long long v;  // wider than int on the device too, where long is not
        char rest;
        if (sscanf(line, "%15s %lld %c", name, &v, &rest) != 2 || v < INT_MIN || v > INT_MAX)
            return false;
        for (int i = 0; i < d.nfields; i++) {
            if (strcmp(name, d.fields[i]) == 0) {
                values[i] = static_cast<int>(v);
                seen[i] = true;
            }
        }
    }
    for (int i = 0; i < d.nfields; i++) {
        if (!seen[i])
            return false;
    }
    return true;
}

bool Load(int fd, const Device &d, int *values) {
    char text[kMaxState + 1];
    ssize_t n = pread(fd, text, kMaxState + 1, 0);
    if (n < 0 || static_cast<size_t>(n) > kMaxState)
        return false;
    text[n] = '\0';
    return Parse(d, text, values);
}

bool Store(int fd, const Device &d, const int *values) {
    char text[kMaxState];
    size_t len = 0;
    for (int i = 0; i < d.nfields; i++) {
        int n = snprintf(text + len, sizeof text - len, "%s %d\n", d.fields[i], values[i]);
        if (n < 0 || static_cast<size_t>(n) >= sizeof text - len)
            return false;
        len += static_cast<size_t>(n);
    }
    return pwrite(fd, text, len, 0) == static_cast<ssize_t>(len) &&
           ftruncate(fd, static_cast<off_t>(len)) == 0;
}

/* One request on the device: the state read, changed and written back under
 * the node's lock. */
int Serve(const Device &d, const Request &r, int *arg) {
    int fd = open(d.path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return Fail(EIO);
    int values[kMaxFields];
    bool ok = flock(fd, LOCK_EX) == 0 && Load(fd, d, values);
    if (ok) {
        switch (r.op) {
            case kGet:
                *arg = values[r.field];
                break;
            case kSet:
                values[r.field] = *arg;
                ok = Store(fd, d, values);
                break;
            case kSetTo:
                values[r.field] = r.value;
                ok = Store(fd, d, values);
                break;
        }
    }
    close(fd);
    return ok ? 0 : Fail(EIO);
}

bool IsNode(const struct stat &st, const char *path) {
    struct stat node;
    return stat(path, &node) == 0 && S_ISREG(node.st_mode) && node.st_dev == st.st_dev &&
           node.st_ino == st.st_ino;
}

}  // namespace

extern "C" int orvan_board_answer(int fd, unsigned long request, void *arg, int *result) {
    struct stat st;
    // Almost every ioctl() of a program is on a socket or a terminal: one
    // fstat() tells them apart from the nodes, which are regular files.
    int saved = errno;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        errno = saved;
        return 0;
    }
    for (const Device &d : kDevices) {
        if (!IsNode(st, d.path))
            continue;
        const Request *r = nullptr;
        for (int i = 0; i < d.nrequests; i++) {
            if (d.requests[i].code == request)
                r = &d.requests[i];
        }
        if (!r)
            *result = Fail(ENOTTY);
        else if (!arg)
            *result = Fail(EFAULT);
        else
            *result = Serve(d, *r, static_cast<int *>(arg));
        return 1;
    }
    errno = saved;
    return 0;
}
