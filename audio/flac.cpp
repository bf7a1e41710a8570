// FLAC encoding of the played stream (RFC 9639).
#include "audio/flac.h"
