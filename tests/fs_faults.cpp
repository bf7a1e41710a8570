// A library the end-to-end tests preload into a program to make the file
// system misbehave as some systems do, each fault asked for by a variable in
// the program's environment (an errno value as a decimal number):
//   BGMRIP_REFUSE_TMPFILE=E  every open with O_TMPFILE fails with E, as where unnamed files are refused
//   BGMRIP_FAIL_FOLDER_OPEN=E  an open of the current folder itself (".") but for an unnamed file,
//                            once a track's data has been synced, as for the folder's sync, fails with E
//   BGMRIP_FAIL_LINKAT=E     every linkat fails with E
//   BGMRIP_FAIL_PROC_LINKAT=E  linkat of a name under /proc fails with E, as where /proc is not mounted
//   BGMRIP_FAIL_LSTAT=E      lstat of a name that does not start with a dot (a track's) fails with E
//   BGMRIP_FAIL_HIDDEN_LSTAT=E  lstat of a name that starts with a dot (a temporary's) fails with E
//   BGMRIP_FAIL_UNLINK=E     unlink of a name that starts with a dot (a temporary's) fails with E
//   BGMRIP_FAIL_RENAMEAT2=E  every renameat2 fails with E, as on a file system without its flags
//   BGMRIP_FAIL_READDIR=E    every getdents64 fails with E, as a folder that cannot be listed
//   BGMRIP_FAIL_FDATASYNC=E  every fdatasync (a file's data) fails with E
//   BGMRIP_FAIL_FSYNC=E      every fsync (the programs sync only folders so) fails with E
//   BGMRIP_FAIL_CLOSE=E      the close of a descriptor that was passed to fdatasync closes it, then fails with E
//   BGMRIP_FAIL_PREAD_AT=E:B every pread that would read byte B of its file fails with E, as at a bad sector
//   BGMRIP_HOLD=CALL:N:PATH  the Nth call of CALL (linkat, rename, pread, close of a descriptor
//                            passed to fdatasync, flock, once the lock is taken, or lstat or
//                            open of a name that starts with a dot, not the folder itself)
//                            creates PATH.held, then waits until PATH exists, so that a test
//                            can act in the middle of a run
//   BGMRIP_HOLD_READ=B:N:PATH  the Nth pread that reads byte B of its file holds as BGMRIP_HOLD
//                            does, before it reads; the preads that read byte B are made one at
//                            a time, so that those before it have read, whatever their threads
//   BGMRIP_FORBID=CALL:N     the Nth call of CALL ends the program with status 70, for a call
//                            that must not happen
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The errno a variable asks for, or 0 when it is not set.
int fault(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr ? std::atoi(value) : 0;
}

template <typename function>
function real(const char* symbol)
{
    return reinterpret_cast<function>(dlsym(RTLD_NEXT, symbol));
}

// Whether the variable names this call of `call` ("CALL:N..."); then *rest
// is what follows N.
bool names_call(const char* variable, const char* call, int count, const char** rest)
{
    const char* value = std::getenv(variable);
    size_t n = std::strlen(call);
    if (value == nullptr || std::strncmp(value, call, n) != 0 || value[n] != ':')
        return false;
    char* end;
    long nth = std::strtol(value + n + 1, &end, 10);
    *rest = end;
    return nth == count;
}

// Says that the call is held (gate.held), and waits until gate exists.
void hold_at(const std::string& gate)
{
    auto real_open = real<int (*)(const char*, int, ...)>("open");
    int fd = real_open((gate + ".held").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0)
        close(fd);
    struct stat st;
    const timespec pause = {0, 1000000};
    while (stat(gate.c_str(), &st) != 0)
        nanosleep(&pause, nullptr);
}

// Counts the calls of `call`; at the one BGMRIP_FORBID names the program
// ends, and at the one BGMRIP_HOLD names it says so and waits. Threads
// that read at once (the loudness measure, the MD5s taken ahead) each get a
// number of their own, so that exactly one call is the Nth.
void maybe_hold(const char* call, int* count)
{
    const char* rest;
    int nth = std::atomic_ref<int>(*count).fetch_add(1) + 1;
    if (names_call("BGMRIP_FORBID", call, nth, &rest)) {
        std::fprintf(stderr, "fs_faults: call %d of %s, which must not happen\n", nth, call);
        _exit(70);
    }
    if (names_call("BGMRIP_HOLD", call, nth, &rest) && *rest == ':')
        hold_at(rest + 1);
}

int preads, renames, linkats, closes, flocks;  // pread and pread64 alike
int hidden_lstats, hidden_opens;               // of a temporary's name, lstat64 and open64 alike
int synced_fd = -1;  // the descriptor last passed to fdatasync: a finished track's
int reads_of_byte;  // under byte_lock: the preads that read BGMRIP_HOLD_READ's byte
pthread_mutex_t byte_lock = PTHREAD_MUTEX_INITIALIZER;

// A temporary's name (".bgmrip-..."), not the current folder's.
bool is_hidden_name(const char* path)
{
    return path[0] == '.' && path[1] != '\0' && path[1] != '/';
}

bool is_unnamed(int flags)
{
    return (flags & O_TMPFILE) == O_TMPFILE;
}

int forward_open(const char* symbol, const char* path, int flags, va_list args)
{
    // O_CREAT and O_TMPFILE are the two that pass a mode.
    mode_t mode = (flags & O_CREAT) || is_unnamed(flags) ? va_arg(args, mode_t) : 0;
    if (is_hidden_name(path))
        maybe_hold("open", &hidden_opens);
    if (is_unnamed(flags) && fault("BGMRIP_REFUSE_TMPFILE") != 0) {
        errno = fault("BGMRIP_REFUSE_TMPFILE");
        return -1;
    }
    if (!is_unnamed(flags) && std::strcmp(path, ".") == 0 && synced_fd >= 0 && fault("BGMRIP_FAIL_FOLDER_OPEN") != 0) {
        errno = fault("BGMRIP_FAIL_FOLDER_OPEN");
        return -1;
    }
    return real<int (*)(const char*, int, ...)>(symbol)(path, flags, mode);
}

template <typename stat_buffer>
int forward_lstat(const char* symbol, const char* path, stat_buffer* st)
{
    const char* variable = path[0] == '.' ? "BGMRIP_FAIL_HIDDEN_LSTAT" : "BGMRIP_FAIL_LSTAT";
    if (is_hidden_name(path))
        maybe_hold("lstat", &hidden_lstats);
    if (fault(variable) != 0) {
        errno = fault(variable);
        return -1;
    }
    return real<int (*)(const char*, stat_buffer*)>(symbol)(path, st);
}


template <typename offset_type>
ssize_t forward_pread(const char* symbol, int fd, void* buf, size_t count, offset_type offset)
{
    maybe_hold("pread", &preads);
    const char* bad = std::getenv("BGMRIP_FAIL_PREAD_AT");
    if (bad != nullptr && std::strchr(bad, ':') != nullptr) {
        long long at = std::atoll(std::strchr(bad, ':') + 1);
        if (offset <= at && at < offset + static_cast<offset_type>(count)) {
            errno = std::atoi(bad);
            return -1;
        }
    }
    auto real_pread = real<ssize_t (*)(int, void*, size_t, offset_type)>(symbol);
    const char* held = std::getenv("BGMRIP_HOLD_READ");
    char* rest;
    long long at = held != nullptr ? std::strtoll(held, &rest, 10) : -1;
    if (at < offset || at >= offset + static_cast<offset_type>(count))
        return real_pread(fd, buf, count, offset);
    long nth = std::strtol(rest + 1, &rest, 10);
    pthread_mutex_lock(&byte_lock);
    if (++reads_of_byte == nth && *rest == ':')
        hold_at(rest + 1);
    ssize_t r = real_pread(fd, buf, count, offset);
    int saved = errno;
    pthread_mutex_unlock(&byte_lock);
    errno = saved;
    return r;
}

// A temporary's name, never a track's, so that only the cleanup fails.
bool unlink_fails(const char* path)
{
    const char* base = std::strrchr(path, '/');
    base = base != nullptr ? base + 1 : path;
    if (base[0] != '.' || fault("BGMRIP_FAIL_UNLINK") == 0)
        return false;
    errno = fault("BGMRIP_FAIL_UNLINK");
    return true;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    int fd = forward_open("open", path, flags, args);
    va_end(args);
    return fd;
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    int fd = forward_open("open64", path, flags, args);
    va_end(args);
    return fd;
}

int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags)
{
    maybe_hold("linkat", &linkats);
    if (fault("BGMRIP_FAIL_LINKAT") != 0) {
        errno = fault("BGMRIP_FAIL_LINKAT");
        return -1;
    }
    if (std::strncmp(oldpath, "/proc/", 6) == 0 && fault("BGMRIP_FAIL_PROC_LINKAT") != 0) {
        errno = fault("BGMRIP_FAIL_PROC_LINKAT");
        return -1;
    }
    return real<int (*)(int, const char*, int, const char*, int)>("linkat")(olddirfd, oldpath, newdirfd,
                                                                             newpath, flags);
}

int lstat(const char* path, struct stat* st)
{
    return forward_lstat("lstat", path, st);
}

int lstat64(const char* path, struct stat64* st)
{
    return forward_lstat("lstat64", path, st);
}

int unlink(const char* path)
{
    if (unlink_fails(path))
        return -1;
    return real<int (*)(const char*)>("unlink")(path);
}

int unlinkat(int dirfd, const char* path, int flags)
{
    if (unlink_fails(path))
        return -1;
    return real<int (*)(int, const char*, int)>("unlinkat")(dirfd, path, flags);
}

int flock(int fd, int operation)
{
    int r = real<int (*)(int, int)>("flock")(fd, operation);
    maybe_hold("flock", &flocks);
    return r;
}

int rename(const char* from, const char* to)
{
    maybe_hold("rename", &renames);
    return real<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat2(int olddirfd, const char* from, int newdirfd, const char* to, unsigned flags)
{
    if (fault("BGMRIP_FAIL_RENAMEAT2") != 0) {
        errno = fault("BGMRIP_FAIL_RENAMEAT2");
        return -1;
    }
    return real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(olddirfd, from, newdirfd, to,
                                                                                   flags);
}

ssize_t getdents64(int fd, void* buffer, size_t size)
{
    if (fault("BGMRIP_FAIL_READDIR") != 0) {
        errno = fault("BGMRIP_FAIL_READDIR");
        return -1;
    }
    return real<ssize_t (*)(int, void*, size_t)>("getdents64")(fd, buffer, size);
}

int fdatasync(int fd)
{
    synced_fd = fd;
    if (fault("BGMRIP_FAIL_FDATASYNC") != 0) {
        errno = fault("BGMRIP_FAIL_FDATASYNC");
        return -1;
    }
    return real<int (*)(int)>("fdatasync")(fd);
}

int fsync(int fd)
{
    if (fault("BGMRIP_FAIL_FSYNC") != 0) {
        errno = fault("BGMRIP_FAIL_FSYNC");
        return -1;
    }
    return real<int (*)(int)>("fsync")(fd);
}

int close(int fd)
{
    bool track = fd == synced_fd && fd >= 0;
    if (track) {
        synced_fd = -1;
        maybe_hold("close", &closes);
    }
    int r = real<int (*)(int)>("close")(fd);
    if (track && r == 0 && fault("BGMRIP_FAIL_CLOSE") != 0) {
        errno = fault("BGMRIP_FAIL_CLOSE");
        return -1;
    }
    return r;
}

ssize_t pread(int fd, void* buf, size_t count, off_t offset)
{
    return forward_pread("pread", fd, buf, count, offset);
}

ssize_t pread64(int fd, void* buf, size_t count, off64_t offset)
{
    return forward_pread("pread64", fd, buf, count, offset);
}

}  // extern "C"
