// Waits until the process that made a temporary file (.bgmrip-PID-N.part in
// the current folder, named as the only argument) has ended, for the
// end-to-end tests under Wine: Wine closes the files of a program that was
// killed or ended itself, and so removes its delete-on-close ones, only as
// it ends the process, a moment after the program's Unix process is gone.
#include <cstdlib>
#include <cwchar>
#include <windows.h>

static bool later(const FILETIME& a, const FILETIME& b)
{
    return CompareFileTime(&a, &b) > 0;
}

int wmain(int argc, wchar_t** argv)
{
    const wchar_t* number = argc == 2 ? std::wcschr(argv[1], L'-') : nullptr;
    if (number == nullptr)
        return 2;
    WIN32_FILE_ATTRIBUTE_DATA file;
    // Gone already: nothing is left to wait for.
    if (!GetFileAttributesExW(argv[1], GetFileExInfoStandard, &file))
        return 0;
    DWORD pid = static_cast<DWORD>(std::wcstoul(number + 1, nullptr, 10));
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    // No such process: it has ended and nothing holds it any more.
    if (process == nullptr)
        return 0;
    FILETIME created, ended, kernel, user;
    DWORD waited = WAIT_OBJECT_0;
    // A process made after the file (this one among them) only has the
    // number again.
    if (!GetProcessTimes(process, &created, &ended, &kernel, &user) || !later(created, file.ftCreationTime))
        waited = WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
    return waited == WAIT_OBJECT_0 ? 0 : 1;
}
