// optswap SrcFile [DstFile] on Windows: the command line in UTF-16, taken to
// the UTF-8 the program works in, and every standard stream in binary mode.
#include "program/run.hpp"
#include "program/windows/console_events.hpp"
#include "program/windows/wide_text.hpp"

#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>

namespace {

// No file name is this: an argument UTF-8 cannot carry (one with an
// unpaired surrogate) fails to open with "Illegal byte sequence".
constexpr const char* kUncarriableName = "\xFF";

// A standard stream that is not open is opened on NUL first, so no file the
// run opens lands on its descriptor. Each is then in binary mode: text mode
// would end a source at a 0x1A byte and write CR LF for each LF.
void prepare_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (_get_osfhandle(fd) == -1)
            _wopen(L"NUL", _O_RDWR | _O_BINARY);
        _setmode(fd, _O_BINARY);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    prepare_standard_streams();
    optswap::end_on_console_events();
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(optswap::utf8_from_wide(argv[i]).value_or(kUncarriableName));
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments)
        pointers.push_back(argument.c_str());
    return optswap::run_optswap(argc, pointers.data());
}
