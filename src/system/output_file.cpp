#include "system/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <random>

namespace {

// Temporaries that have a name, kept where a signal handler can remove them: the handler
// may only read plain memory and call async-signal-safe functions.
struct Temporary_Slot {
    // Reserves the slot for one owner; the handler looks only at ready, which is set once the
    // other fields are filled in.
    std::atomic<bool> claimed{false};
    std::atomic<bool> ready{false};
    // Borrowed from the output file, so the slot must be released before that descriptor is
    // closed.
    int folderFd = -1;
    char name[NAME_MAX + 1] = {};
};
// When all 16 slots are taken, a further temporary still works, but a signal does not remove it.
constexpr int slotCount = 16;
Temporary_Slot temporarySlots[slotCount];

extern "C" void Remove_Temporaries_And_End(int signalNumber) {
    for (Temporary_Slot& slot : temporarySlots) {
        if (slot.ready.load()) unlinkat(slot.folderFd, slot.name, 0);
    }
    // The signal is blocked while its handler runs, so it ends the program on return.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// Takes over the signals that end the program, unless they are ignored or handled already;
// a file-size limit becomes a write error (EFBIG) instead of the end of the program.
void Install_Signal_Handlers() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
            struct sigaction old {};
            // A signal already ignored stays so: a program started with SIGHUP ignored goes on
            // after a hangup.
            if (sigaction(signalNumber, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
            struct sigaction handler {};
            handler.sa_handler = Remove_Temporaries_And_End;
            sigemptyset(&handler.sa_mask);
            sigaction(signalNumber, &handler, nullptr);
        }
        struct sigaction old {};
        if (sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
            std::signal(SIGXFSZ, SIG_IGN);
        }
    });
}

// Gives the slot that now names folderFd/name for the handler, or -1 when all are taken.
int Register_Temporary(int folderFd, const std::string& name) {
    for (int k = 0; k < slotCount; ++k) {
        Temporary_Slot& slot = temporarySlots[k];
        // exchange gives the old value, so of several threads trying a free slot exactly one sees
        // false and gets it.
        if (slot.claimed.exchange(true)) continue;
        slot.folderFd = folderFd;
        // Copies at most NAME_MAX bytes, so the last byte of the array stays zero and ends the
        // name.
        std::strncpy(slot.name, name.c_str(), NAME_MAX);
        slot.ready.store(true);
        return k;
    }
    return -1;
}

// Clears ready before claimed; the other way round, a new owner could be filling in the name while
// the handler still took it as complete. The index becomes -1, so a second release does nothing.
void Release_Temporary(int& slot) {
    if (slot < 0) return;
    temporarySlots[slot].ready.store(false);
    temporarySlots[slot].claimed.store(false);
    slot = -1;
}

// Gives a hidden name beside base, short enough for any file system.
std::string Temporary_Name(const std::string& base) {
    // One generator a thread: pictures are written from many threads at once.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    constexpr std::size_t keptLength = 200;
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name(1, '.');
    name.append(base, 0, keptLength);
    name += '.';
    for (int k = 0; k < 8; ++k) name += letters[generator() % (sizeof letters - 1)];
    return name;
}

// Gives the path that name leads to once every symbolic link is followed (the last may lead
// nowhere yet); empty when the links loop or cannot be read.
std::string Followed_Path(const std::string& name) {
    constexpr int mostLinks = 40;
    std::filesystem::path path = name;
    for (int hop = 0; hop < mostLinks; ++hop) {
        struct stat status {};
        // A path that does not exist also ends the walk, so a dangling link gives the place where
        // its file is to be created.
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path.string();
        char target[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), target, sizeof target);
        // readlink cuts a long target without an error, so a result that fills the buffer may be
        // incomplete and is refused.
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return {};
        const std::filesystem::path next(std::string(target, static_cast<std::size_t>(length)));
        // A relative target counts from the folder of the link: "dir/a" pointing to "../b" leads
        // to "dir/../b".
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return {};
}

}  // namespace

Descriptor_Buffer::Descriptor_Buffer(int fd, bool writeOnFlush)
    : fd(fd), writeOnFlush(writeOnFlush) {
    constexpr std::size_t bufferBytes = std::size_t{1} << 16U;
    // If this allocation fails, the put area is empty, and each character or block reaches
    // overflow or xsputn and is written directly.
    area.reset(new (std::nothrow) char[bufferBytes]);
    areaSize = area ? bufferBytes : 0;
    setp(area.get(), area.get() + areaSize);
}

// Writes nothing and leaves the descriptor open; text still buffered is dropped unless Write_Out
// was called before.
Descriptor_Buffer::~Descriptor_Buffer() = default;

bool Descriptor_Buffer::Write_All(const char* text, std::size_t count) {
    if (error != 0) return false;
    if (fd < 0) {
        error = EBADF;
        return false;
    }
    // write may take only part of the text, so the loop goes on from where it stopped; an
    // interrupted call is repeated and is not an error.
    while (count > 0) {
        const ssize_t written = write(fd, text, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        text += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

bool Descriptor_Buffer::Write_Out() {
    const bool written = Write_All(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    // The area is emptied even after a failure: the unwritten text is dropped, and the kept error
    // makes later writes fail.
    setp(area.get(), area.get() + areaSize);
    return written;
}

Descriptor_Buffer::int_type Descriptor_Buffer::overflow(int_type c) {
    if (!Write_Out()) return traits_type::eof();
    // End-of-file as the argument asks only for room, so success is reported with some other
    // value.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char one = traits_type::to_char_type(c);
    if (areaSize == 0) return Write_All(&one, 1) ? c : traits_type::eof();
    *pptr() = one;
    pbump(1);
    return c;
}

std::streamsize Descriptor_Buffer::xsputn(const char* text, std::streamsize count) {
    const auto size = static_cast<std::size_t>(count);
    if (size <= static_cast<std::size_t>(epptr() - pptr())) {
        std::memcpy(pptr(), text, size);
        pbump(static_cast<int>(size));
        return count;
    }
    // What is buffered goes out first to keep the order. With 65,000 of 65,536 bytes used, a text
    // of 1,000 bytes causes a write and is then buffered; one of 70,000 bytes goes straight to the
    // descriptor.
    if (!Write_Out()) return 0;
    if (size >= areaSize) return Write_All(text, size) ? count : 0;
    std::memcpy(pptr(), text, size);
    pbump(static_cast<int>(size));
    return count;
}

int Descriptor_Buffer::sync() {
    // Here a flush only reports an earlier error and writes nothing, which is why Commit calls
    // Write_Out itself after flushing the stream.
    if (!writeOnFlush) return error == 0 ? 0 : -1;
    return Write_Out() ? 0 : -1;
}

std::optional<File_Identity> Identity_Of(const std::string& name) {
    struct stat status {};
    // stat follows links, so the identity is that of the file reached, and hard links to one file
    // share it.
    const int got = name == "-" ? fstat(STDIN_FILENO, &status) : stat(name.c_str(), &status);
    if (got != 0) return std::nullopt;
    return File_Identity{static_cast<unsigned long long>(status.st_dev),
                         static_cast<unsigned long long>(status.st_ino)};
}

void Handle_Output_Signals() {
    Install_Signal_Handlers();
}

Atomic_Output_File::Atomic_Output_File(const std::string& name, Temporary_Kind kind,
                                       const Output_Rules& rules)
    : replaceFile(rules.replaceFile), keptFiles(rules.keptFiles), sync(rules.sync) {
    Install_Signal_Handlers();
    const std::filesystem::path target = rules.followLinks ? Followed_Path(name) : name;
    baseName = target.filename().string();
    // Catches a name that ends in a slash, and the empty path that Followed_Path gives for looping
    // links.
    if (baseName.empty() || baseName == "." || baseName == "..") {
        Refuse(Output_Refusal::Failed, EINVAL);
        return;
    }
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        Refuse(Output_Refusal::Failed, errno);
        return;
    }
    struct stat old {};
    if (!Check_Name(&old)) return;

    constexpr mode_t everyoneMayWrite = 0666;
    if (kind == Temporary_Kind::Unnamed_If_Possible) {
        // A file system without unnamed files makes this fail, and the loop below then creates a
        // named temporary.
        fd = openat(folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, everyoneMayWrite);
    }
    constexpr int namingTries = 100;
    int error = 0;
    for (int k = 0; fd < 0 && k < namingTries; ++k) {
        const std::string candidate = Temporary_Name(baseName);
        // O_EXCL makes sure that no existing file is opened. A name already in use (EEXIST) leads
        // to another try, while any other error, such as a missing permission, ends the loop.
        fd = openat(folderFd, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    everyoneMayWrite);
        if (fd >= 0) {
            temporaryName = candidate;
            registeredSlot = Register_Temporary(folderFd, temporaryName);
        } else if ((error = errno) != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        Refuse(Output_Refusal::Failed, error);
        return;
    }
    constexpr mode_t permissionBits = 07777;
    // The new file takes over the mode of the one it replaces, so a file with mode 0600 stays
    // private; a new name keeps 0666 less the umask.
    if (replacesExisting) fchmod(fd, old.st_mode & permissionBits);
    buffer.Use(fd);
}

Atomic_Output_File::~Atomic_Output_File() {
    Discard();
}

bool Atomic_Output_File::Check_Name(struct stat* old) {
    replacesExisting = false;
    // Looks at the name itself without following a link, so that a link put there after
    // Followed_Path ran is still noticed.
    if (fstatat(folderFd, baseName.c_str(), old, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT || Refuse(Output_Refusal::Failed, errno);
    }
    if (S_ISLNK(old->st_mode)) return Refuse(Output_Refusal::Link);
    const File_Identity identity{static_cast<unsigned long long>(old->st_dev),
                                 static_cast<unsigned long long>(old->st_ino)};
    // Compares device and inode, so a kept file is recognised under another name or through a hard
    // link.
    for (const File_Identity& kept : keptFiles) {
        if (kept == identity) return Refuse(Output_Refusal::Kept_File);
    }
    if (S_ISDIR(old->st_mode)) return Refuse(Output_Refusal::Not_A_Regular_File, EISDIR);
    if (!S_ISREG(old->st_mode)) return Refuse(Output_Refusal::Not_A_Regular_File);
    if (!replaceFile) return Refuse(Output_Refusal::Taken);
    // A rename needs write permission only on the folder, so the permission of the old file has to
    // be asked for separately.
    if (faccessat(folderFd, baseName.c_str(), W_OK, 0) != 0) {
        return Refuse(Output_Refusal::Failed, errno);
    }
    replacesExisting = true;
    return true;
}

// The error arrives by value, so the system calls in Discard cannot change the errno being
// recorded.
bool Atomic_Output_File::Refuse(Output_Refusal why, int error) {
    refusal = why;
    errorNumber = error;
    Discard();
    return false;
}

// Unlinks while the folder is still open and releases the slot before closing it, so the handler
// never uses a closed descriptor. An unnamed temporary vanishes when closed. Each field is reset,
// so repeated calls, as from the destructor, do no harm.
void Atomic_Output_File::Discard() {
    if (!temporaryName.empty()) unlinkat(folderFd, temporaryName.c_str(), 0);
    temporaryName.clear();
    Release_Temporary(registeredSlot);
    if (fd >= 0) close(fd);
    if (folderFd >= 0) close(folderFd);
    fd = -1;
    folderFd = -1;
}

// Gives the unnamed temporary a name. linkat never replaces an existing file, and on failure errno
// is left for the caller, which treats EEXIST differently from the rest.
bool Atomic_Output_File::Link_Under(const std::string& linkName) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), folderFd, linkName.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    // Without /proc, linking a descriptor needs a capability that a user rarely has.
    if (errno == EEXIST) return false;
    return linkat(fd, "", folderFd, linkName.c_str(), AT_EMPTY_PATH) == 0;
}

bool Atomic_Output_File::Move_Without_Replacing() {
    if (renameat2(folderFd, temporaryName.c_str(), folderFd, baseName.c_str(), RENAME_NOREPLACE) ==
        0) {
        return true;
    }
    // File systems without that kind of move still make a second link only where none is.
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (linkat(folderFd, temporaryName.c_str(), folderFd, baseName.c_str(), 0) != 0) return false;
    // The content now has both names, and this takes away the hidden one.
    unlinkat(folderFd, temporaryName.c_str(), 0);
    return true;
}

bool Atomic_Output_File::Commit() {
    // Also the answer to a second Commit, since the first one leaves the descriptor closed.
    if (fd < 0) return false;
    stream.flush();
    if (!buffer.Write_Out() || stream.bad()) {
        return Refuse(Output_Refusal::Failed, buffer.Error() != 0 ? buffer.Error() : EIO);
    }
    // Must come before the move: otherwise a crash could leave the name on a file whose content
    // never reached the disk.
    if (sync && fsync(fd) != 0) return Refuse(Output_Refusal::Failed, errno);
    // What came to the name meanwhile is checked again: a link or a kept file is never
    // replaced, and a taken name never.
    struct stat now {};
    if (!Check_Name(&now)) return false;
    if (!replaceFile) {
        const bool moved = temporaryName.empty() ? Link_Under(baseName) : Move_Without_Replacing();
        // Saved before any other call can change errno.
        const int error = errno;
        if (!moved) {
            return Refuse(error == EEXIST ? Output_Refusal::Taken : Output_Refusal::Failed, error);
        }
        temporaryName.clear();
        Release_Temporary(registeredSlot);
        if (sync) fsync(folderFd);
        Discard();
        return true;
    }
    if (temporaryName.empty()) {
        // A file with no name yet: a new answer takes its name at once, and one that replaces
        // an old answer takes a hidden name first, for the move below.
        if (!replacesExisting && Link_Under(baseName)) {
            Discard();
            return true;
        }
        constexpr int namingTries = 100;
        int error = 0;
        // Also reached when the direct link failed, for instance because a file took the name
        // after the check; the rename below then replaces it.
        for (int k = 0; temporaryName.empty() && k < namingTries; ++k) {
            const std::string candidate = Temporary_Name(baseName);
            if (Link_Under(candidate)) {
                temporaryName = candidate;
                registeredSlot = Register_Temporary(folderFd, temporaryName);
            } else if ((error = errno) != EEXIST) {
                break;
            }
        }
        if (temporaryName.empty()) return Refuse(Output_Refusal::Failed, error);
    }
    // Some file systems report a failed write only on close, so the result is checked while the
    // old file is still in place. The descriptor is then marked as closed so that Discard does not
    // close it again.
    const int closed = close(fd);
    fd = -1;
    if (closed != 0) return Refuse(Output_Refusal::Failed, errno);
    // Replaces the old file in one step: whoever opens the name gets either the old content or the
    // new.
    if (renameat(folderFd, temporaryName.c_str(), folderFd, baseName.c_str()) != 0) {
        return Refuse(Output_Refusal::Failed, errno);
    }
    // The hidden name is gone, so neither Discard nor the handler may try to remove it.
    temporaryName.clear();
    Release_Temporary(registeredSlot);
    // Makes the move itself last through a crash; the file is in place either way.
    if (sync) fsync(folderFd);
    Discard();
    return true;
}
