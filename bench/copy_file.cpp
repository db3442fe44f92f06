// The least a program replacing a file durably can do: copy SOURCE through
// a temporary file beside DESTINATION, put it on the disk, rename it over
// DESTINATION and put the directory on the disk. Linked statically, it is
// the floor for optswap's small conversions into a file, which replace it
// with the same steps.
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// The directory the path names its file in.
std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool sync_directory(const std::string& directory) {
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    return fd >= 0 && fsync(fd) == 0 && close(fd) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const int in = open(argv[1], O_RDONLY);
    const std::string temporary = std::string(argv[2]) + ".tmp";
    const int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0)
        return 1;
    char buffer[65536];
    ssize_t count;
    while ((count = read(in, buffer, sizeof buffer)) > 0)
        if (write(out, buffer, static_cast<std::size_t>(count)) != count)
            return 1;
    std::puts("Config Utility  Version 1.0");
    const bool replaced = fsync(out) == 0 && close(out) == 0 && rename(temporary.c_str(), argv[2]) == 0;
    return replaced && sync_directory(directory_of(argv[2])) ? 0 : 1;
}
