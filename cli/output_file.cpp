// Temporary file, rename and the signal handler that cleans up after an interrupt.
#include "cli/output_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "audio/io.h"
#include "audio/renderer.h"

// The temporary file being written, for the signal handler. Track names all
// start with two digits, so a name starting with a dot never meets one.
static char pending_name[64];
static volatile sig_atomic_t pending = 0;

// Ctrl-\ is an interrupt too, though it dumps core: it cleans up as well.
static const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void remove_pending_and_die(int sig)
{
    if (pending)
        unlink(pending_name);
    // SA_RESETHAND has restored the default action; it ends the program as
    // soon as the handler returns.
    raise(sig);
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
    // process being killed with the temporary file still there.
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

// Creates a new temporary file exclusively, so that no existing file or
// planted link is ever followed or reused; -1 when none can be made.
static int create_temporary()
{
    sigset_t old;
    block_cleanup_signals(&old);
    int fd = -1;
    for (unsigned attempt = 0; attempt < 1000; attempt++) {
        std::snprintf(pending_name, sizeof pending_name, ".bgmrip-%ld-%u.part",
                      static_cast<long>(getpid()), attempt);
        fd = open(pending_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            break;
    }
    pending = fd >= 0;
    restore_signals(&old);
    return fd;
}

static void remove_temporary()
{
    sigset_t old;
    block_cleanup_signals(&old);
    unlink(pending_name);
    pending = 0;
    restore_signals(&old);
}

// Puts the finished file under its name; false (and the temporary removed) on failure.
static bool publish_temporary(const char* name)
{
    sigset_t old;
    block_cleanup_signals(&old);
    bool ok = rename(pending_name, name) == 0;
    if (!ok)
        unlink(pending_name);
    pending = 0;
    restore_signals(&old);
    return ok;
}

track_status write_track_file(int archive_fd, const char* name, const track_entry& e,
                              const run_settings& s)
{
    int fd = create_temporary();
    if (fd < 0)
        return track_not_created;
    render_status r = render_track(archive_fd, e, s, fd);
    bool closed = io_close(fd);
    if (r == render_read_failed) {
        remove_temporary();
        return track_read_failed;
    }
    if (r == render_write_failed || !closed) {
        remove_temporary();
        return track_write_failed;
    }
    return publish_temporary(name) ? track_written : track_not_created;
}
