#include "libs/statusmem/statusmem.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

const char *const module_status_str[STATUS_MAX + 2] = {
    "STATUS_SHUTDOWN", "STATUS_RUNNING",  "STATUS_EXTRACT", "STATUS_INSERT",
    "STATUS_PLAYING",  "STATUS_PAUSE",    "WAIT_RESPONSE",  "RESPONSE_DONE",
    "RESPONSE_PAUSE",  "RESPONSE_CANCEL", "STATUS_MAX",     nullptr,
};

const char *const memory_domain_str[MAX_DOMAIN + 2] = {
    "UNKNOWN_DOMAIN",     "SDCARD_DOMAIN", "UDISK_DOMAIN",       "RENDER_DOMAIN",
    "AIRPLAY_DOMAIN",     "ATALK_DOMAIN",  "LOCALPLAYER_DOMAIN", "VR_DOMAIN",
    "BT_HS_DOMAIN",       "BT_AVK_DOMAIN", "LAPSULE_DOMAIN",     "TONE_DOMAIN",
    "MUSICPLAYER_DOMAIN", "CUSTOM_DOMAIN", "MAX_DOMAIN",         nullptr,
};

namespace {

const char kLockPath[] = "/var/run/sharemem.lock";
const char kKeyPath[] = "/";
constexpr int kKeyId = 100;
// 32 signed 32-bit words; only the first MAX_DOMAIN are ever touched.
constexpr size_t kSegmentWords = 32;
constexpr size_t kSegmentSize = kSegmentWords * sizeof(int32_t);
static_assert(kSegmentSize == 128, "segment is 128 bytes on every machine");
static_assert(MAX_DOMAIN <= kSegmentWords, "every domain has a word");
static_assert(sizeof(module_status) == 4 && sizeof(memory_domain) == 4, "enums are ints");

// Process-local: attached while g_slots is set.
int g_shmid = -1;
volatile int32_t *g_slots = nullptr;

// Every slot is one word that other processes write too: it is read and
// written whole, as an atomic. The flock orders the accesses; acquire and
// release let tools that know nothing of flock see that order as well.
int32_t load_slot(int domain) {
    return __atomic_load_n(&g_slots[domain], __ATOMIC_ACQUIRE);
}

void store_slot(int domain, int32_t status) {
    __atomic_store_n(&g_slots[domain], status, __ATOMIC_RELEASE);
}

const char *base_name(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

__attribute__((format(printf, 4, 5))) void report(const char *file, const char *func, int line,
                                                  const char *fmt, ...) {
    flockfile(stdout);  // one line, whatever other threads print
    printf("[ %s : %s : %d] ", base_name(file), func, line);
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    putchar('\n');
    fflush(stdout);
    funlockfile(stdout);
}

#define REPORT(...) report(__FILE__, __func__, __LINE__, __VA_ARGS__)

// The descriptor is the lock; closing it releases. Each call opens its own
// descriptor so that threads of one process exclude each other too.
int share_mem_lock() {
    int fd = open(kLockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        fprintf(stderr, "%s: open %s fail: %s\n", __func__, kLockPath, strerror(errno));
        return -1;
    }
    int rc;
    do {
        rc = flock(fd, LOCK_EX);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        fprintf(stderr, "%s: flock failed.\n", __func__);
        close(fd);
        return -1;
    }
    return fd;
}

void share_mem_unlock(int fd) {
    if (fd >= 0) {
        close(fd);
    }
}

bool domain_valid(int domain) {
    return domain >= 0 && domain < MAX_DOMAIN;
}

int share_mem_addr() {
    key_t key = ftok(kKeyPath, kKeyId);
    int id = key == -1 ? -1 : shmget(key, kSegmentSize, IPC_CREAT | 0666);
    if (id < 0) {
        REPORT("shmget error %s", strerror(errno));
        return -1;
    }
    void *addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void *>(-1)) {
        REPORT("shmat error %s", strerror(errno));
        // Only a segment nobody uses may go: removing one that others are
        // attached to would split the processes between two registries.
        struct shmid_ds ds;
        if (shmctl(id, IPC_STAT, &ds) == 0 && ds.shm_nattch == 0 &&
            shmctl(id, IPC_RMID, nullptr) < 0) {
            REPORT("shmctl error %s", strerror(errno));
        }
        return -1;
    }
    g_shmid = id;
    g_slots = static_cast<volatile int32_t *>(addr);
    return 0;
}

}  // namespace

extern "C" {

int share_mem_init(void) {
    if (access(kLockPath, F_OK) != 0) {
        int fd = open(kLockPath, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            fprintf(stderr, "%s: Create %s FAILED: %s.\n", __func__, kLockPath, strerror(errno));
            return -1;
        }
        close(fd);
    }
    if (g_slots) {
        return 0;
    }
    // Attaching under the lock keeps a concurrent last detach from removing
    // the segment between our shmget and shmat.
    int fd = share_mem_lock();
    if (fd < 0) {
        REPORT("sharemem lock error.");
        return -1;
    }
    int rc = share_mem_addr();
    share_mem_unlock(fd);
    return rc;
}

int share_mem_get(int domain, int *status) {
    if (!domain_valid(domain)) {
        REPORT("invalid domain %d", domain);
        return -1;
    }
    if (!status) {
        REPORT("invalid status pointer");
        return -1;
    }
    int fd = share_mem_lock();
    if (fd < 0) {
        REPORT("sharemem lock error.");
        return -1;
    }
    int rc = 0;
    if (!g_slots) {
        REPORT("The shared memory is not initialized");
        rc = -1;
    } else {
        *status = load_slot(domain);
    }
    share_mem_unlock(fd);
    return rc;
}

int share_mem_set(int domain, int status) {
    if (!domain_valid(domain)) {
        REPORT("invalid domain %d", domain);
        return -1;
    }
    int fd = share_mem_lock();
    if (fd < 0) {
        REPORT("sharemem lock error.");
        return -1;
    }
    int rc = 0;
    if (!g_slots) {
        REPORT("The shared memory is not initialized");
        rc = -1;
    } else {
        store_slot(domain, status);
    }
    share_mem_unlock(fd);
    return rc;
}

int share_mem_statusget(int domain) {
    int status = STATUS_ERROR;
    if (share_mem_get(domain, &status) < 0) {
        return STATUS_ERROR;
    }
    return status;
}

int share_mem_clear(void) {
    int fd = share_mem_lock();
    if (fd < 0) {
        REPORT("sharemem lock error.");
        return -1;
    }
    if (!g_slots) {
        REPORT("The shared memory is not initialized");
        share_mem_unlock(fd);
        return -1;
    }
    for (int d = 0; d < MAX_DOMAIN; ++d) {
        store_slot(d, STATUS_SHUTDOWN);
    }
    share_mem_unlock(fd);
    return 0;
}

int share_mem_get_active_domain(memory_domain *domain) {
    // Card, disk and tone slots say nothing about who holds the audio.
    static const memory_domain kScan[] = {
        BT_HS_DOMAIN,       BT_AVK_DOMAIN, AIRPLAY_DOMAIN, ATALK_DOMAIN,  RENDER_DOMAIN,
        LOCALPLAYER_DOMAIN, VR_DOMAIN,     LAPSULE_DOMAIN, CUSTOM_DOMAIN, MUSICPLAYER_DOMAIN,
    };
    if (!domain) {
        return -1;
    }
    *domain = UNKNOWN_DOMAIN;
    int active = 0;
    for (memory_domain d : kScan) {
        int status = 0;
        if (share_mem_get(d, &status) < 0) {
            return -1;
        }
        if (status == STATUS_PLAYING || status == STATUS_PAUSE) {
            *domain = d;
            ++active;
        }
    }
    if (active > 1) {
        REPORT("More than one application is active");
        return -1;
    }
    return 0;
}

int share_mem_destory(void) {
    int fd = share_mem_lock();
    if (fd < 0) {
        REPORT("sharemem lock error.");
        return -1;
    }
    if (!g_slots) {
        share_mem_unlock(fd);
        return -1;
    }
    if (shmdt(const_cast<int32_t *>(g_slots)) < 0) {
        REPORT("shmdt error %s", strerror(errno));
        share_mem_unlock(fd);
        return -1;
    }
    g_slots = nullptr;
    int id = g_shmid;
    g_shmid = -1;
    struct shmid_ds ds;
    if (shmctl(id, IPC_STAT, &ds) < 0 ||
        (ds.shm_nattch == 0 && shmctl(id, IPC_RMID, nullptr) < 0)) {
        REPORT("shmctl error %s", strerror(errno));
        share_mem_unlock(fd);
        return -1;
    }
    share_mem_unlock(fd);
    return 0;
}

int get_domain_cnt(void) {
    return MAX_DOMAIN;
}

int get_status_cnt(void) {
    return STATUS_MAX;
}

}  // extern "C"
