// A scratch folder no other run of the suite can have: two runs at once
// never share or remove each other's.
#pragma once

#include <filesystem>

// Makes a new folder in the system's temporary folder, named from prefix
// and a part the system makes unique. Fails the test program when it cannot.
std::filesystem::path make_scratch_dir(const char* prefix);
