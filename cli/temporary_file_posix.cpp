// Temporary files on POSIX systems. On Linux a track is written into an
// unnamed file, which nothing outlives; it gets a hidden name only for the
// moment before it is renamed into place. Elsewhere, or where the file system
// refuses unnamed files, it is a hidden named file that a signal handler
// removes when the program is ended early.
#include "cli/temporary_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The temporary file's name while one exists, for the signal handler. Track
// names all start with two digits, so a name starting with a dot never meets one.
static char pending_name[64];
static volatile sig_atomic_t pending = 0;

static int out_fd = -1;
static bool unnamed = false;

// Every signal whose default action ends the program, but for SIGXFSZ, which
// is ignored so that a file-size limit is an ordinary write error.
static const int cleanup_signals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
    SIGXCPU, SIGVTALRM, SIGPROF,
#ifdef SIGPOLL
    SIGPOLL,
#endif
};

extern "C" void remove_pending_and_die(int sig)
{
    if (pending)
        unlink(pending_name);
    // SA_RESETHAND has restored the default action; unblocking the signal
    // lets it end the program at once, as it would have without a handler.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    // Still running: the kernel drops a default action that would end the
    // first process of a PID namespace. End the way a shell reports a signal.
    _exit(128 + sig);
}

void install_cleanup_handlers()
{
    struct sigaction sa = {};
    sa.sa_handler = remove_pending_and_die;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : cleanup_signals)
        sigaddset(&sa.sa_mask, sig);
    for (int sig : cleanup_signals) {
        struct sigaction old = {};
        // A signal the caller chose to ignore (nohup) stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &sa, nullptr);
    }
    // Past a file-size limit, write then fails with EFBIG instead of the
    // process being killed with its work half done.
    signal(SIGXFSZ, SIG_IGN);
}

// Keeps the cleanup signals away while pending_name and the files change together.
static void block_cleanup_signals(sigset_t* old)
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : cleanup_signals)
        sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, old);
}

static void restore_signals(const sigset_t* old)
{
    sigprocmask(SIG_SETMASK, old, nullptr);
}

static void name_attempt(unsigned attempt)
{
    std::snprintf(pending_name, sizeof pending_name, ".bgmrip-%ld-%u.part",
                  static_cast<long>(getpid()), attempt);
}

// A new hidden file, created exclusively so that no existing file or planted
// link is ever followed or reused (a file left by a killed run whose process
// number came round again, say). Call with the cleanup signals blocked.
static int create_named(io_error* err)
{
    for (unsigned attempt = 0; attempt < 1000; attempt++) {
        name_attempt(attempt);
        int fd = open(pending_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            pending = 1;
            return fd;
        }
        if (errno != EEXIST)
            break;
    }
    *err = errno;
    return -1;
}

io_handle temporary_create(io_error* err)
{
#ifdef O_TMPFILE
    out_fd = open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    unnamed = out_fd >= 0;
    if (unnamed)
        return out_fd;
#endif
    sigset_t old;
    block_cleanup_signals(&old);
    out_fd = create_named(err);
    restore_signals(&old);
    return out_fd < 0 ? no_handle : out_fd;
}

// Gives the unnamed file a hidden name. Call with the cleanup signals blocked.
static bool link_unnamed(io_error* err)
{
#ifdef O_TMPFILE
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", out_fd);
    for (unsigned attempt = 0; attempt < 1000; attempt++) {
        name_attempt(attempt);
        // Linking the descriptor itself needs a privilege; its entry in /proc does not.
        if (linkat(AT_FDCWD, self, AT_FDCWD, pending_name, AT_SYMLINK_FOLLOW) == 0
            || (errno != EEXIST && linkat(out_fd, "", AT_FDCWD, pending_name, AT_EMPTY_PATH) == 0)) {
            pending = 1;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
#endif
    *err = errno;
    return false;
}

static void remove_pending()
{
    unlink(pending_name);
    pending = 0;
}

// The permission bits of an older file of that name; a new name keeps the
// 0666 & ~umask that the file was created with.
static bool take_older_mode(const char* name, io_error* err)
{
    struct stat st;
    if (stat(name, &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    if (fchmod(out_fd, st.st_mode & 0777) == 0)
        return true;
    *err = errno;
    return false;
}

bool temporary_sweep()
{
    return true;
}

const char* temporary_name()
{
    return pending_name;
}

publish_result temporary_publish(const char* name)
{
    publish_result result = {published, 0, 0};
    io_error* err = &result.error;
    if (!take_older_mode(name, err)) {
        result.remove_error = temporary_discard();
        result.status = publish_owner_failed;
        return result;
    }
    sigset_t old;
    block_cleanup_signals(&old);
    // An unnamed file is gone with its descriptor, so it is linked before it
    // is closed; the hidden name lasts only until the rename.
    bool linked = !unnamed || link_unnamed(err);
    io_error close_error = 0;
    bool closed = io_close(out_fd, &close_error);
    out_fd = -1;
    publish_status status = published;
    if (!linked) {
        status = publish_link_failed;
    } else if (!closed) {
        *err = close_error;
        status = publish_close_failed;
    } else if (rename(pending_name, name) != 0) {
        *err = errno;
        status = publish_rename_failed;
    }
    if (status != published && pending)
        remove_pending();
    pending = 0;
    restore_signals(&old);
    result.status = status;
    return result;
}

io_error temporary_discard()
{
    io_error ignored;
    io_close(out_fd, &ignored);
    out_fd = -1;
    if (unnamed)
        return 0;
    sigset_t old;
    block_cleanup_signals(&old);
    remove_pending();
    restore_signals(&old);
    return 0;
}
