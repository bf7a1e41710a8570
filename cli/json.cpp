// JSON text: members and elements, strings made valid UTF-8 and escaped.
#include "cli/json.h"

#include <cstdio>
#include <cstring>

#include "cli/console.h"

void json_begin(json_text* out)
{
    out->used = 0;
    out->last = '\0';
}

void json_end(json_text* out)
{
    say_whole(out->buffer, out->used);
    out->used = 0;
}

// Appends n bytes that stay together: a character, an escape, a word of
// syntax. The buffer is written out only between such pieces, so that
// every piece written ends where a character ends.
static void append(json_text* out, const char* bytes, size_t n)
{
    if (out->used + n > sizeof out->buffer)
        json_end(out);
    std::memcpy(out->buffer + out->used, bytes, n);
    out->used += n;
    out->last = bytes[n - 1];
}

void json_raw(json_text* out, const char* text)
{
    // Syntax and numbers are short; a longer text goes in pieces of ASCII.
    for (size_t n = std::strlen(text); n > 0;) {
        size_t piece = n < 64 ? n : 64;
        append(out, text, piece);
        text += piece;
        n -= piece;
    }
}

// The first member of an object or element of an array follows its opening
// bracket; every other one follows a value, which never ends in one.
static void separate(json_text* out)
{
    if (out->last != '\0' && out->last != '{' && out->last != '[')
        append(out, ",", 1);
}

void json_key(json_text* out, const char* key)
{
    separate(out);
    append(out, "\"", 1);
    json_raw(out, key);
    append(out, "\":", 2);
}

void json_next(json_text* out)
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

void json_string(json_text* out, const char* text, size_t n)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    append(out, "\"", 1);
    for (size_t at = 0; at < n;) {
        unsigned char c = p[at];
        int length = utf8_sequence(p + at, n - at);
        if (length < 0) {
            append(out, "\xef\xbf\xbd", 3);  // U+FFFD
            at += static_cast<size_t>(-length);
            continue;
        }
        if (c == '"' || c == '\\') {
            char escape[2] = {'\\', static_cast<char>(c)};
            append(out, escape, 2);
        } else if (c < 0x20) {
            static const char short_forms[] = "btn\0fr";  // for bytes 8 to 13; 11 has none
            if (c >= 8 && c <= 13 && short_forms[c - 8] != '\0') {
                char escape[2] = {'\\', short_forms[c - 8]};
                append(out, escape, 2);
            } else {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                append(out, escape, 6);
            }
        } else {
            append(out, text + at, static_cast<size_t>(length));
        }
        at += static_cast<size_t>(length);
    }
    append(out, "\"", 1);
}

void json_string(json_text* out, const char* text)
{
    json_string(out, text, std::strlen(text));
}

void json_integer(json_text* out, int64_t v)
{
    char digits[24];
    std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(v));
    json_raw(out, digits);
}

void json_bool(json_text* out, bool v)
{
    json_raw(out, v ? "true" : "false");
}

void json_null(json_text* out)
{
    json_raw(out, "null");
}
