// What the Windows twins share: text between UTF-8 and UTF-16, and Windows'
// error codes as the errno values the messages are worded by.
#pragma once

#include "audio/io.h"

// The UTF-16 form of UTF-8 text, for the wide file API; false when it does
// not fit in capacity characters, the terminating zero included.
bool to_utf16(const char* text, wchar_t* out, int capacity);

// The UTF-8 form of UTF-16 text (an unpaired surrogate becomes U+FFFD);
// false when it does not fit in capacity bytes, the terminating zero
// included. Each UTF-16 unit takes at most three bytes.
bool to_utf8(const wchar_t* text, char* out, int capacity);

// The errno value that says what a Windows error code says, or, where no
// errno value does, the code itself in a form io_error_text still words.
io_error io_error_of(unsigned long windows_error);
