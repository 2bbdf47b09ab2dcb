// A library to preload into a run of the program (LD_PRELOAD) so that every rename fails as on
// a disk that cannot write its folder: EIO, nothing moved.
#include <cerrno>

extern "C" {

int rename(const char* /*from*/, const char* /*to*/) {
    errno = EIO;
    return -1;
}

int renameat(int /*fromFolder*/, const char* /*from*/, int /*toFolder*/, const char* /*to*/) {
    errno = EIO;
    return -1;
}

int renameat2(int /*fromFolder*/, const char* /*from*/, int /*toFolder*/, const char* /*to*/,
              unsigned int /*flags*/) {
    errno = EIO;
    return -1;
}
}
