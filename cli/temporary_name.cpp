// The hidden names of the temporary files, the same on every platform.
#include "cli/temporary_name.h"

#include <cstdio>
#include <cstring>

void temporary_name_of(unsigned long pid, unsigned n, char* out, size_t size)
{
    std::snprintf(out, size, ".bgmrip-%lu-%u.part", pid, n);
}

// Reads the decimal digits at *p, no sign, no leading zero but for 0 itself,
// so that only the names this program makes are recognised.
static bool read_number(const char** p, unsigned long* value)
{
    const char* s = *p;
    if (*s < '0' || *s > '9' || (*s == '0' && s[1] >= '0' && s[1] <= '9'))
        return false;
    unsigned long v = 0;
    for (; *s >= '0' && *s <= '9'; s++) {
        if (v > (~0UL - 9) / 10)
            return false;
        v = v * 10 + static_cast<unsigned long>(*s - '0');
    }
    *p = s;
    *value = v;
    return true;
}

bool parse_temporary_name(const char* name, unsigned long* pid)
{
    const char prefix[] = ".bgmrip-";
    if (std::strncmp(name, prefix, sizeof prefix - 1) != 0)
        return false;
    const char* p = name + sizeof prefix - 1;
    unsigned long n;
    if (!read_number(&p, pid) || *p++ != '-' || !read_number(&p, &n))
        return false;
    return std::strcmp(p, ".part") == 0;
}
