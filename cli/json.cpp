// JSON text: members and elements, strings made valid UTF-8 and escaped.
#include "cli/json.h"

#include <cstdio>
#include <cstring>

// The first member of an object or element of an array follows its opening
// bracket; every other one follows a value, which never ends in one.
static void separate(std::string& out)
{
    if (!out.empty() && out.back() != '{' && out.back() != '[')
        out += ',';
}

void json_key(std::string& out, const char* key)
{
    separate(out);
    out += '"';
    out += key;
    out += "\":";
}

void json_next(std::string& out)
{
    separate(out);
}

// Bytes of the well-formed UTF-8 sequence at p, of the n left; where there
// is none, minus the bytes of the longest start of one (at least 1). The
// ranges are Unicode's table of well-formed byte sequences: no overlong
// form, no surrogate, nothing above U+10FFFF.
static int utf8_sequence(const unsigned char* p, size_t n)
{
    unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    int more = 0;
    unsigned char low = 0x80, high = 0xbf;  // of the second byte
    if (c >= 0xc2 && c <= 0xdf) {
        more = 1;
    } else if (c >= 0xe0 && c <= 0xef) {
        more = 2;
        low = c == 0xe0 ? 0xa0 : 0x80;
        high = c == 0xed ? 0x9f : 0xbf;
    } else if (c >= 0xf0 && c <= 0xf4) {
        more = 3;
        low = c == 0xf0 ? 0x90 : 0x80;
        high = c == 0xf4 ? 0x8f : 0xbf;
    } else {
        return -1;
    }
    for (int i = 1; i <= more; i++) {
        if (static_cast<size_t>(i) >= n)
            return -i;
        unsigned char b = p[i];
        if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xbf))
            return -i;
    }
    return more + 1;
}

void json_string(std::string& out, const char* text, size_t n)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    out += '"';
    for (size_t at = 0; at < n;) {
        unsigned char c = p[at];
        int length = utf8_sequence(p + at, n - at);
        if (length < 0) {
            out += "\xef\xbf\xbd";  // U+FFFD
            at += static_cast<size_t>(-length);
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            static const char short_forms[] = "btn\0fr";  // for bytes 8 to 13; 11 has none
            if (c >= 8 && c <= 13 && short_forms[c - 8] != '\0') {
                out += '\\';
                out += short_forms[c - 8];
            } else {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            }
        } else {
            out.append(text + at, static_cast<size_t>(length));
        }
        at += static_cast<size_t>(length);
    }
    out += '"';
}

void json_string(std::string& out, const char* text)
{
    json_string(out, text, std::strlen(text));
}

void json_integer(std::string& out, int64_t v)
{
    char digits[24];
    std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(v));
    out += digits;
}

void json_bool(std::string& out, bool v)
{
    out += v ? "true" : "false";
}

void json_null(std::string& out)
{
    out += "null";
}
