// MD5 (RFC 1321), for the signature of a FLAC file's samples.
#include "audio/md5.h"
