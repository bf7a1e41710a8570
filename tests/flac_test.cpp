// The FLAC encoder's parts against worked examples and values computed elsewhere.
#include <gtest/gtest.h>
