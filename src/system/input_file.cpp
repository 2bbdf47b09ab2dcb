/*
 * Opens a file, refuses all but regular ones, and feeds its bytes to a stream one buffer at a
 * time; a failed open shows up as an immediate end of input.
 */
#include "system/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace {

// The bytes read at a time.
constexpr std::size_t bufferBytes = std::size_t{1} << 16U;

}  // namespace

Regular_File_Buffer::Regular_File_Buffer(const char* fileName) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before its type can
    // be checked.
    const int opened = open(fileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (opened < 0) return;
    struct stat status {};
    if (fstat(opened, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(opened);
        return;
    }
    // Reads of a regular file never wait anyway; clearing the flag keeps them plain.
    const int flags = fcntl(opened, F_GETFL);
    if (flags >= 0) fcntl(opened, F_SETFL, flags & ~O_NONBLOCK);
    area.reset(new (std::nothrow) char[bufferBytes]);
    if (!area) {
        close(opened);
        return;
    }
    // Set last, so the failure paths above, which close the descriptor themselves, leave nothing
    // for the destructor to close again.
    fd = opened;
}

Regular_File_Buffer::~Regular_File_Buffer() {
    if (fd >= 0) close(fd);
}

Regular_File_Buffer::int_type Regular_File_Buffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (fd < 0) return traits_type::eof();
    ssize_t got = 0;
    do {
        got = read(fd, area.get(), bufferBytes);
    } while (got < 0 && errno == EINTR);
    // A read error ends the input just as the end of the file does.
    if (got <= 0) return traits_type::eof();
    setg(area.get(), area.get(), area.get() + got);
    return traits_type::to_int_type(*gptr());
}
