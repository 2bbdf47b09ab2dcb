// A library to preload into a run of the program (LD_PRELOAD) so that every fsync and
// fdatasync fails as on a disk that has lost the data: EIO, nothing synced.
#include <cerrno>

extern "C" {

int fsync(int /*fd*/) {
    errno = EIO;
    return -1;
}

int fdatasync(int /*fd*/) {
    errno = EIO;
    return -1;
}
}
