// Types keys into the console it runs in, then runs a program there and
// ends with its exit status: the keys wait in the console's input for the
// program to read them, as keys typed ahead do.
// Usage: console_typist KEYS_FILE PROGRAM [ARGUMENT...]
// Each byte of KEYS_FILE is one key: CR is Enter, 0x1A is Ctrl+Z.
#include <string>
#include <vector>
#include <windows.h>

namespace {

std::string bytes_of(const wchar_t* name) {
    const HANDLE file =
        CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::string bytes;
    char piece[4096];
    DWORD count = 0;
    while (file != INVALID_HANDLE_VALUE && ReadFile(file, piece, sizeof piece, &count, nullptr) && count > 0)
        bytes.append(piece, count);
    CloseHandle(file);
    return bytes;
}

INPUT_RECORD key_for(char byte) {
    INPUT_RECORD key{};
    key.EventType = KEY_EVENT;
    key.Event.KeyEvent.bKeyDown = TRUE;
    key.Event.KeyEvent.wRepeatCount = 1;
    key.Event.KeyEvent.uChar.UnicodeChar = static_cast<unsigned char>(byte);
    if (byte == '\r') {
        key.Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
    } else if (byte == 0x1A) {
        key.Event.KeyEvent.wVirtualKeyCode = 'Z';
        key.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
    }
    return key;
}

// The command line of the program and its arguments, each quoted.
std::wstring command_line(int argc, wchar_t** argv) {
    std::wstring line;
    for (int i = 2; i < argc; ++i)
        line += (i > 2 ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";
    return line;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3)
        return 2;
    std::vector<INPUT_RECORD> keys;
    for (const char byte : bytes_of(argv[1]))
        keys.push_back(key_for(byte));
    const HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD typed = 0;
    if (!keys.empty() && !WriteConsoleInputW(input, keys.data(), static_cast<DWORD>(keys.size()), &typed))
        return 2;
    std::wstring line = command_line(argc, argv);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return 2;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 2;
    GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}
