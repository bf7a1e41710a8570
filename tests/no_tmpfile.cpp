// A library the tests preload into a program to make every open with O_TMPFILE
// fail, as on a file system without unnamed files, so that the named
// temporary files and their cleanup can be watched.
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>

namespace {

using open_function = int (*)(const char*, int, ...);

bool is_unnamed(int flags)
{
    return (flags & O_TMPFILE) == O_TMPFILE;
}

int forward(const char* symbol, const char* path, int flags, va_list args)
{
    // O_CREAT and O_TMPFILE are the two that pass a mode.
    mode_t mode = (flags & O_CREAT) || is_unnamed(flags) ? va_arg(args, mode_t) : 0;
    if (is_unnamed(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    auto real = reinterpret_cast<open_function>(dlsym(RTLD_NEXT, symbol));
    return real(path, flags, mode);
}

}  // namespace

extern "C" int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    int fd = forward("open", path, flags, args);
    va_end(args);
    return fd;
}

extern "C" int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    int fd = forward("open64", path, flags, args);
    va_end(args);
    return fd;
}
