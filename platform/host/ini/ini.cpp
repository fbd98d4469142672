#include "platform/ini.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// Settings files are small; anything bigger is not one of ours.
constexpr size_t kFileMax = 8u << 20;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (is_blank(s.front()) || s.front() == '\r')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (is_blank(s.back()) || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

enum class Kind { kOther, kSection, kKey };

struct Parsed {
    Kind kind = Kind::kOther;
    std::string_view name;   // section or key
    std::string_view value;  // key lines only, without quotes
};

// Files written by other editors may start any line with one: it is skipped.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

Parsed parse_line(std::string_view line) {
    Parsed p;
    std::string_view t = trim(line);
    if (t.substr(0, 3) == kByteOrderMark) {
        t = trim(t.substr(3));
    }
    if (t.empty() || t.front() == ';' || t.front() == '#') {
        return p;
    }
    if (t.front() == '[') {
        size_t close = t.find(']');
        if (close != std::string_view::npos) {
            p.kind = Kind::kSection;
            p.name = trim(t.substr(1, close - 1));
        }
        return p;
    }
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) {
        return p;
    }
    p.name = trim(t.substr(0, eq));
    if (p.name.empty()) {
        return p;
    }
    p.kind = Kind::kKey;
    p.value = trim(t.substr(eq + 1));
    if (p.value.size() >= 2 && p.value.front() == '"' && p.value.back() == '"') {
        p.value = p.value.substr(1, p.value.size() - 2);
    }
    return p;
}

// Quotes what reading would otherwise change.
std::string encode_value(std::string_view v) {
    if (!v.empty() && (is_blank(v.front()) || is_blank(v.back()) || v.front() == '"')) {
        return "\"" + std::string(v) + "\"";
    }
    return std::string(v);
}

bool has_any(std::string_view s, const char *chars) {
    return s.find_first_of(chars) != std::string_view::npos;
}

bool trimmed(std::string_view s) {
    return !s.empty() && trim(s).size() == s.size();
}

bool valid_section(std::string_view s) {
    return trimmed(s) && !has_any(s, "]\r\n");
}

bool valid_key(std::string_view k) {
    return trimmed(k) && !has_any(k, "=\r\n") && k.front() != '[' && k.front() != ';' &&
           k.front() != '#' && k.substr(0, 3) != kByteOrderMark;
}

bool valid_value(std::string_view v) {
    return v.size() <= ORVAN_INI_VALUE_MAX && !has_any(v, "\r\n");
}

// Reads a whole file of at most kFileMax bytes. errno tells a missing file.
bool read_file(const char *path, std::string *out, struct stat *st = nullptr) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat local;
    if (!st) {
        st = &local;
    }
    if (fstat(fd, st) < 0 || !S_ISREG(st->st_mode) || static_cast<size_t>(st->st_size) > kFileMax) {
        close(fd);
        errno = EFBIG;
        return false;
    }
    out->clear();
    char buf[16384];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 || out->size() + n > kFileMax) {
            int saved = n < 0 ? errno : EFBIG;
            close(fd);
            errno = saved;
            return false;
        }
        if (n == 0) {
            break;
        }
        out->append(buf, n);
    }
    close(fd);
    return true;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

bool write_all(int fd, const std::string &data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

// The text of file with key of section set to value, every other line kept.
std::string updated_text(std::string_view old, std::string_view section, std::string_view key,
                         std::string_view value) {
    std::vector<std::string_view> lines = split_lines(old);
    bool crlf = !lines.empty() && !lines[0].empty() && lines[0].back() == '\r';
    std::string eol = crlf ? "\r" : "";
    std::string entry = std::string(key) + "=" + encode_value(value);

    bool in_section = false;
    long first_block_end = -1;  // last non-blank line of the first block of section
    bool first_block_done = false;
    long replace = -1;
    for (size_t i = 0; i < lines.size() && replace < 0; ++i) {
        Parsed p = parse_line(lines[i]);
        if (p.kind == Kind::kSection) {
            if (in_section) {
                first_block_done = true;
            }
            in_section = p.name == section;
            if (in_section && !first_block_done) {
                first_block_end = static_cast<long>(i);
            }
            continue;
        }
        if (!in_section) {
            continue;
        }
        if (p.kind == Kind::kKey && p.name == key) {
            replace = static_cast<long>(i);
        } else if (!first_block_done && !trim(lines[i]).empty()) {
            first_block_end = static_cast<long>(i);
        }
    }

    std::string out;
    out.reserve(old.size() + entry.size() + section.size() + 8);
    auto emit = [&](std::string_view line) {
        out.append(line.data(), line.size());
        out.push_back('\n');
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        if (static_cast<long>(i) == replace) {
            emit(entry + (!lines[i].empty() && lines[i].back() == '\r' ? "\r" : ""));
            continue;
        }
        emit(lines[i]);
        if (replace < 0 && static_cast<long>(i) == first_block_end) {
            emit(entry + eol);
        }
    }
    if (replace < 0 && first_block_end < 0) {
        if (!lines.empty() && !trim(lines.back()).empty()) {
            emit(eol);
        }
        emit("[" + std::string(section) + "]" + eol);
        emit(entry + eol);
    }
    return out;
}

class LockFile {
  public:
    explicit LockFile(const std::string &path) {
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd_ < 0) {
            return;
        }
        int rc;
        do {
            rc = flock(fd_, LOCK_EX);
        } while (rc < 0 && errno == EINTR);
        if (rc < 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~LockFile() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    LockFile(const LockFile &) = delete;
    LockFile &operator=(const LockFile &) = delete;
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// Writes text to path through a temporary file beside it, renamed over path
// once it is on disk, so a crash leaves the old or the new file whole.
// Runs under the file's lock, which also makes the fixed temporary name safe.
bool replace_file(const std::string &path, const std::string &text, const struct stat *old) {
    std::string dir = ".";
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        dir = slash == 0 ? "/" : path.substr(0, slash);
    }
    std::string tmp = path + ".tmp";
    if (unlink(tmp.c_str()) < 0 && errno != ENOENT) {
        return false;
    }
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    if (old) {
        if (fchown(fd, old->st_uid, old->st_gid) < 0) {
            // Not ours to give away: the file keeps this writer's ownership.
        }
        ok = fchmod(fd, old->st_mode & 07777) == 0;
    }
    ok = ok && write_all(fd, text) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(tmp.c_str());
        return false;
    }
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) {
        return false;
    }
    ok = fsync(dfd) == 0;
    close(dfd);
    return ok;
}

// A symbolic link stays a link: the file it names is the one replaced.
bool target_path(const char *file, std::string *path) {
    struct stat st;
    if (lstat(file, &st) == 0 && S_ISLNK(st.st_mode)) {
        char real[PATH_MAX];
        if (!realpath(file, real)) {
            return false;
        }
        *path = real;
    } else {
        *path = file;
    }
    return true;
}

}  // namespace

extern "C" {

int orvan_ini_getkey(const char *file, const char *section, const char *key, char *value) {
    if (!file || !section || !key || !value) {
        return -1;
    }
    std::string text;
    if (!read_file(file, &text)) {
        return -1;
    }
    bool in_section = false;
    for (std::string_view line : split_lines(text)) {
        Parsed p = parse_line(line);
        if (p.kind == Kind::kSection) {
            in_section = p.name == section;
        } else if (in_section && p.kind == Kind::kKey && p.name == key) {
            size_t n = p.value.size() < ORVAN_INI_VALUE_MAX ? p.value.size() : ORVAN_INI_VALUE_MAX;
            memcpy(value, p.value.data(), n);
            value[n] = '\0';
            return 0;
        }
    }
    return -1;
}

int orvan_ini_setkey(const char *file, const char *section, const char *key, const char *value) {
    if (!file || !*file || !section || !key || !value || !valid_section(section) ||
        !valid_key(key) || !valid_value(value)) {
        return -1;
    }
    std::string path;
    if (!target_path(file, &path)) {
        return -1;
    }
    LockFile lock(path + ".lock");
    if (!lock.held()) {
        return -1;
    }
    // Read under the lock: another writer's keys are in the file we extend.
    std::string old;
    struct stat st;
    bool exists = read_file(path.c_str(), &old, &st);
    if (!exists && errno != ENOENT) {
        return -1;  // unreadable, not absent: never overwrite it
    }
    std::string text = updated_text(exists ? old : std::string(), section, key, value);
    return replace_file(path, text, exists ? &st : nullptr) ? 0 : -1;
}

int orvan_ini_get_sections(const char *file, char names[][ORVAN_INI_SECTION_MAX + 1], int max) {
    if (!file || (max > 0 && !names)) {
        return -1;
    }
    std::string text;
    if (!read_file(file, &text)) {
        return -1;
    }
    std::vector<std::string_view> seen;
    int count = 0;
    for (std::string_view line : split_lines(text)) {
        if (count >= max) {
            break;
        }
        Parsed p = parse_line(line);
        if (p.kind != Kind::kSection || p.name.empty()) {
            continue;
        }
        bool dup = false;
        for (std::string_view s : seen) {
            dup = dup || s == p.name;
        }
        if (dup) {
            continue;
        }
        seen.push_back(p.name);
        size_t n = p.name.size() < ORVAN_INI_SECTION_MAX ? p.name.size() : ORVAN_INI_SECTION_MAX;
        memcpy(names[count], p.name.data(), n);
        names[count][n] = '\0';
        ++count;
    }
    return count;
}

}  // extern "C"
