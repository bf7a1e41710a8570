// Temporary files on POSIX systems. On Linux a track is written into an
// unnamed file, which nothing outlives, and linked straight to its name when
// that name is free; an older file is replaced through a hidden name that
// lasts only until the rename. Elsewhere, or where the system refuses unnamed
// files or to name them, it is a hidden named file that a signal handler
// removes when the program is ended early, and that a later run removes when
// it was killed. Every temporary is locked (flock) until it has its track's
// name, so that a later run tells a live writer's file from a dead one's
// whatever process number the name holds; the folder is synced once the name
// is in place.
#include "cli/temporary_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/console.h"
#include "cli/paths.h"
#include "cli/temporary_name.h"

// The temporary file's name while one exists, for the signal handler; after
// a failed removal, the name that stayed. Track names all start with two
// digits, so a name starting with a dot never meets one.
static char pending_name[256];
static volatile sig_atomic_t pending = 0;

static int out_fd = -1;
static bool unnamed = false;
// Set once the system refused to name an unnamed file: every later track is
// written into a named file from the start instead of being written twice.
static bool named_only = false;

// Every signal whose default action ends the program, but for SIGXFSZ and
// SIGPIPE, which are ignored so that a file-size limit or a closed pipe is an
// ordinary write error.
static const int cleanup_signals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2,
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
    // A reader that goes away (| head -1) makes the messages fail, not the
    // rip: the run writes every track and ends with exit status 1.
    signal(SIGPIPE, SIG_IGN);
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
    temporary_name_of(static_cast<unsigned long>(getpid()), attempt, pending_name, sizeof pending_name);
}

// Removes the file named in pending_name; nonzero when it stays, with why.
// Call with the cleanup signals blocked.
static io_error remove_pending()
{
    pending = 0;
    if (unlink(pending_name) == 0 || errno == ENOENT)
        return 0;
    return errno;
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

// Marks the new file as a live run's until the process closes it or ends.
// A file system without locks gets none; a later run then leaves such a
// name alone too.
static void lock_as_live(int fd)
{
    (void)flock(fd, LOCK_EX | LOCK_NB);
}

io_handle temporary_create(io_error* err, bool* folder_refused)
{
#ifdef O_TMPFILE
    if (!named_only) {
        out_fd = open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        unnamed = out_fd >= 0;
        if (unnamed) {
            // It may get a hidden name on its way over an older file.
            lock_as_live(out_fd);
            return out_fd;
        }
    }
#endif
    unnamed = false;
    sigset_t old;
    block_cleanup_signals(&old);
    out_fd = create_named(err);
    if (out_fd >= 0)
        lock_as_live(out_fd);
    restore_signals(&old);
    if (out_fd < 0 && folder_refused != nullptr)
        *folder_refused = *err == EACCES || *err == EPERM || *err == EROFS;
    return out_fd < 0 ? no_handle : out_fd;
}

enum link_outcome { link_made, link_name_taken, link_way_refused, link_error };

// The errors with which a system says it cannot name an unnamed file this
// way at all (no /proc, linking a descriptor refused without a privilege),
// rather than that this folder or this name cannot take it.
static bool refuses_the_way(int e)
{
    return e == ENOENT || e == EPERM || e == EOPNOTSUPP || e == EINVAL;
}

// Gives the unnamed file the name, which must not exist yet.
static link_outcome link_unnamed_as(const char* name, io_error* err)
{
#ifdef O_TMPFILE
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", out_fd);
    // Linking the descriptor itself needs a privilege; its entry in /proc does not.
    if (linkat(AT_FDCWD, self, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0)
        return link_made;
    int by_proc = errno;
    if (by_proc != EEXIST && linkat(out_fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0)
        return link_made;
    int by_descriptor = by_proc == EEXIST ? EEXIST : errno;
    if (by_descriptor == EEXIST)
        return link_name_taken;
    if (refuses_the_way(by_proc) && refuses_the_way(by_descriptor)) {
        *err = by_descriptor;
        return link_way_refused;
    }
    // The error that says something about the folder.
    *err = refuses_the_way(by_proc) ? by_descriptor : by_proc;
    return link_error;
#else
    (void)name;
    *err = EOPNOTSUPP;
    return link_way_refused;
#endif
}

// Gives the unnamed file a new hidden name. Call with the cleanup signals blocked.
static link_outcome link_unnamed_hidden(io_error* err)
{
    for (unsigned attempt = 0; attempt < 1000; attempt++) {
        name_attempt(attempt);
        link_outcome l = link_unnamed_as(pending_name, err);
        if (l == link_made)
            pending = 1;
        if (l != link_name_taken)
            return l;
    }
    *err = EEXIST;
    return link_error;
}

enum older_kind { older_none, older_regular, older_other };

// Looks at what has the name now, never following a link. Only a regular
// file's mode and owner are worth keeping; a link, FIFO or device is
// replaced by a file like any new one.
static bool look_at_older(const char* name, older_kind* kind, struct stat* st, io_error* err)
{
    if (lstat(name, st) == 0) {
        *kind = S_ISREG(st->st_mode) ? older_regular : older_other;
        return true;
    }
    if (errno == ENOENT || errno == ENOTDIR) {
        *kind = older_none;
        return true;
    }
    *err = errno;
    return false;
}

// Gives the temporary file the owner, group and permission bits of the
// older file, so that whoever could read it can read its replacement.
static bool take_older(const struct stat& older, io_error* err)
{
    struct stat mine;
    if (fstat(out_fd, &mine) != 0) {
        *err = errno;
        return false;
    }
    // Only a privileged process may give a file away; any owner may still
    // move it to another of its own groups. Either refusal leaves the
    // process's own, as for a new file.
    if ((mine.st_uid != older.st_uid || mine.st_gid != older.st_gid)
        && fchown(out_fd, older.st_uid, older.st_gid) != 0) {
        if (errno != EPERM
            || (mine.st_gid != older.st_gid && fchown(out_fd, static_cast<uid_t>(-1), older.st_gid) != 0
                && errno != EPERM)) {
            *err = errno;
            return false;
        }
    }
    // After the owner: a change of owner may clear mode bits.
    if (fchmod(out_fd, older.st_mode & 0777) != 0) {
        *err = errno;
        return false;
    }
    return true;
}

// Looks at the name and takes what an older regular file there has.
static publish_status prepare_for(const char* name, older_kind* kind, io_error* err)
{
    struct stat st;
    if (!look_at_older(name, kind, &st, err))
        return publish_older_unknown;
    if (*kind == older_regular && !take_older(st, err))
        return publish_owner_failed;
    return published;
}

// Makes the new name itself survive a power cut. A folder that may be
// written but not read cannot be opened for it (the sweep, which cannot read
// it either, has said so), and a file system without a sync has nothing to
// wait for; neither is a failure. Any other failure to open the folder (no
// descriptor left, a failing disk) leaves the name as unsafe as a failed
// sync does, and is said as one.
static bool sync_folder(io_error* err)
{
    int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        if (errno == EACCES)
            return true;
        *err = errno;
        return false;
    }
    int r;
    do
        r = fsync(dir);
    while (r != 0 && errno == EINTR);
    bool synced = r == 0 || errno == EINVAL || errno == ENOTSUP || errno == ENOSYS;
    if (!synced)
        *err = errno;
    close(dir);
    return synced;
}

// The finished file has its name: the folder is synced and the file closed,
// which also lifts its lock. Neither failure takes the name away again, as
// the file there is whole and synced, and by now may be another run's.
static publish_status finish_under_name(publish_result* r)
{
    bool synced = sync_folder(&r->error);
    io_error close_error = 0;
    bool closed = io_close(out_fd, &close_error);
    out_fd = -1;
    if (!synced)
        return publish_named_unsynced;  // said first: it is what may cost the name
    if (!closed) {
        r->error = close_error;
        return publish_named_unclosed;
    }
    return published;
}

// Puts the finished file in place of whatever has the name: a hidden name
// first for an unnamed file, then the rename, with the file kept open (and
// locked) until it has the track's name. Call with the cleanup signals blocked.
static publish_status replace(const char* name, io_error* err)
{
    if (unnamed) {
        link_outcome l = link_unnamed_hidden(err);
        if (l != link_made)
            return l == link_way_refused ? publish_link_refused : publish_link_failed;
    }
    if (rename(pending_name, name) != 0) {
        *err = errno;
        return publish_rename_failed;
    }
    pending = 0;
    return published;
}

const char* temporary_name()
{
    return pending_name;
}

publish_result temporary_publish(const char* name)
{
    publish_result r = {published, 0, 0};
    older_kind older;
    publish_status status = prepare_for(name, &older, &r.error);
    sigset_t old;
    block_cleanup_signals(&old);
    bool placed = false;
    if (status == published && unnamed && older == older_none) {
        // Nothing to replace: the name is given to the finished file itself,
        // so no hidden name ever exists.
        link_outcome l = link_unnamed_as(name, &r.error);
        if (l == link_made) {
            placed = true;
        } else if (l == link_way_refused) {
            status = publish_link_refused;
        } else if (l == link_error) {
            status = publish_link_failed;
        } else {
            // A file took the name meanwhile: it is replaced like any older file.
            status = prepare_for(name, &older, &r.error);
        }
    }
    if (status == published && !placed) {
        status = replace(name, &r.error);
        placed = status == published;
    }
    if (placed)
        status = finish_under_name(&r);
    if (status == publish_link_refused)
        named_only = true;
    // Removed before the close, while still locked as a live run's.
    if (pending)
        r.remove_error = remove_pending();
    if (out_fd >= 0) {
        io_error ignored;
        io_close(out_fd, &ignored);
        out_fd = -1;
    }
    restore_signals(&old);
    r.status = status;
    return r;
}

io_error temporary_discard()
{
    io_error e = 0;
    if (!unnamed) {
        // Removed before the close, while still locked as a live run's.
        sigset_t old;
        block_cleanup_signals(&old);
        e = remove_pending();
        restore_signals(&old);
    }
    io_error ignored;
    io_close(out_fd, &ignored);
    out_fd = -1;
    return e;
}

// The largest process number Linux can give: process numbers stay below
// PID_MAX_LIMIT, 4194304. Above it, and at 0, no run can have made the name,
// and it is not this program's.
const unsigned long largest_pid = 4194303;

enum sweep_verdict { sweep_keep, sweep_remove, sweep_failed };

// Whether an error says that this run may not touch the file: another
// user's in a folder where each may remove only their own (mode 1777), one
// it may not open, one made immutable, or a folder it may not change. Such a
// leftover is not this run's to remove, and is kept in silence: saying so
// would fail every run in a shared folder over a file none of them can help.
static bool not_ours_to_touch(int e)
{
    return e == EACCES || e == EPERM;
}

// Whether a regular file of a temporary's name is a dead run's: nobody holds
// its lock. A live run locks its file from creation until it has its track's
// name, on this host or, where the file system passes locks on, another. A
// file that cannot be opened or locked for want of permission or of locks is
// left alone, as is one that changed into something else meanwhile.
static sweep_verdict unlocked(const char* name, const struct stat& seen, int* lock_fd, io_error* err)
{
    int fd = open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ELOOP || not_ours_to_touch(errno) || errno == ENOLCK || errno == EOPNOTSUPP)
            return sweep_keep;
        *err = errno;
        return sweep_failed;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino) {
        close(fd);
        return sweep_keep;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return sweep_keep;  // EWOULDBLOCK: a live run's; or no locks here
    }
    *lock_fd = fd;
    return sweep_remove;
}

constexpr time_t leftover_quiet_seconds = 60;  // a leftover unchanged this long has no live writer

// What to do with a name of the temporaries' pattern: a regular file or a
// symbolic link (the link itself, never its target), unchanged for a minute
// (a live writer changes its file all the time), and for a file, unlocked.
static sweep_verdict left_behind(const char* name, unsigned long pid, time_t now, struct stat* seen, int* lock_fd,
                                 io_error* err)
{
    if (pid == 0 || pid > largest_pid)
        return sweep_keep;
    struct stat& st = *seen;
    if (lstat(name, &st) != 0) {
        // Gone already (another run removed it first), or in a folder this
        // run may not search.
        if (errno == ENOENT || not_ours_to_touch(errno))
            return sweep_keep;
        *err = errno;
        return sweep_failed;
    }
    if (!(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) || now - st.st_mtime < leftover_quiet_seconds)
        return sweep_keep;
    if (S_ISLNK(st.st_mode))
        return sweep_remove;
    return unlocked(name, st, lock_fd, err);
}

// Gives the file under pending_name the name back, unless yet another file
// has taken the name meanwhile, which is never replaced: that one then stays
// under a name of the temporaries' pattern, for a later run to judge.
static void give_name_back(const char* name)
{
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, pending_name, AT_FDCWD, name, RENAME_NOREPLACE) == 0 || errno == EEXIST)
        return;
#endif
    // Elsewhere, or where the file system has no such rename: a second link
    // made only where no file has the name, then the first one removed.
    if (linkat(AT_FDCWD, pending_name, AT_FDCWD, name, 0) == 0)
        unlink(pending_name);
}

// Removes the leftover called name, the file locked through lock_fd, or the
// link that lstat saw as seen, and nothing that took its name since: the
// name is first moved over a new file of this run's own, and what arrives
// there is removed only when it is the leftover; anything else gets its name
// back. A run killed meanwhile leaves a name of the temporaries' pattern,
// which a later run sweeps. Call with the cleanup signals blocked.
static sweep_verdict remove_leftover(const char* name, const struct stat& seen, int lock_fd, io_error* err)
{
    struct stat leftover = seen, arrived;
    if (lock_fd >= 0 && fstat(lock_fd, &leftover) != 0) {
        *err = errno;
        return sweep_failed;
    }
    // Where no file can be made, no name can be taken away either: the
    // error is the folder's, and one this run may not write into is said by
    // the tracks.
    int own = create_named(err);
    if (own < 0)
        return not_ours_to_touch(*err) ? sweep_keep : sweep_failed;
    close(own);
    pending = 0;
    if (rename(name, pending_name) != 0) {
        *err = errno;
        unlink(pending_name);
        // Gone (another run was first), no longer a file or a link, or not
        // this run's to move.
        return *err == ENOENT || *err == ENOTDIR || *err == EISDIR || not_ours_to_touch(*err) ? sweep_keep
                                                                                              : sweep_failed;
    }
    bool same = lstat(pending_name, &arrived) == 0 && arrived.st_dev == leftover.st_dev
             && arrived.st_ino == leftover.st_ino;
    if (same && unlink(pending_name) == 0)
        return sweep_remove;
    *err = errno;
    give_name_back(name);
    return same && !not_ours_to_touch(*err) ? sweep_failed : sweep_keep;
}

// The current folder's absolute path, for a message about it.
static void name_current_folder(char* folder, size_t size)
{
    if (!current_folder(folder, size))
        std::snprintf(folder, size, ".");
}

// Says that the current folder refuses reading (write and search only),
// which leaves the sync of its new names and the sweep of its leftovers
// undone; neither is a failure.
static void note_unreadable_folder()
{
    char folder[4096];
    name_current_folder(folder, sizeof folder);
    say("note: %s cannot be read, so its new names are not synced and its leftovers not swept\n", folder);
}

// Says why the current folder could not be listed to its end, which leaves
// (some of) its leftovers where they are.
static void report_unlisted_folder(io_error err)
{
    char folder[4096];
    name_current_folder(folder, sizeof folder);
    say("cannot look for leftovers in %s: %s\n", folder, io_error_text(err));
}

// The folder's entries, read into room of the program's own: opendir
// takes memory from the C library, which a run under a limit may not have.
alignas(8) static unsigned char folder_entries[32768];

bool temporary_sweep()
{
    int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        // The tracks say what else is wrong with the folder, if anything.
        if (errno == EACCES) {
            note_unreadable_folder();
            return true;
        }
        report_unlisted_folder(errno);
        return false;
    }
    bool all_removed = true;
    time_t now = std::time(nullptr);
    ssize_t got = 0;
    for (ssize_t at = 0;;) {
        if (at == got) {
            got = getdents64(dir, folder_entries, sizeof folder_entries);
            at = 0;
            if (got < 0) {
                report_unlisted_folder(errno);
                all_removed = false;
            }
            if (got <= 0)
                break;
        }
        const dirent64* e = reinterpret_cast<const dirent64*>(folder_entries + at);
        at += e->d_reclen;
        unsigned long pid;
        if (!parse_temporary_name(e->d_name, &pid))
            continue;
        int lock_fd = -1;
        io_error err = 0;
        struct stat seen;
        sweep_verdict v = left_behind(e->d_name, pid, now, &seen, &lock_fd, &err);
        // Removed while locked, so that no run takes it for a dead one's
        // between the look and the removal.
        if (v == sweep_remove) {
            sigset_t old;
            block_cleanup_signals(&old);
            v = remove_leftover(e->d_name, seen, lock_fd, &err);
            restore_signals(&old);
        }
        if (lock_fd >= 0)
            close(lock_fd);
        if (v == sweep_remove) {
            say("removed %s, left by a run that was stopped\n", e->d_name);
        } else if (v == sweep_failed) {
            say("cannot remove %s: %s\n", e->d_name, io_error_text(err));
            all_removed = false;
        }
    }
    close(dir);
    return all_removed;
}
