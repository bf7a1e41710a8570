// MD5 (RFC 1321), for the signature of a FLAC file's samples.
#pragma once
