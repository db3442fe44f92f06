// Holds a file open without sharing it, as an editor or a viewer may: no
// other program can open it, for reading or writing, until this one ends.
// Says "held" on standard output once it has the file, then keeps it until
// its standard input ends.
// Usage: file_holder FILE
#include <cstdio>
#include <windows.h>

namespace {

void say(const char* text, DWORD size) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, size, &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2)
        return 2;
    const HANDLE file = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open the file: error %lu\n", GetLastError());
        return 1;
    }
    say("held\n", 5);
    char byte;
    DWORD count = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &count, nullptr) && count > 0) {
    }
    CloseHandle(file);
    return 0;
}
