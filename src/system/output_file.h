#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

// Buffers output to a file descriptor and keeps the first write error; after one, nothing
// more is written and the stream goes bad. The buffer lives on the heap, so that a small
// stack holds the object (without memory for it, every write goes straight out).
class Descriptor_Buffer : public std::streambuf {
  public:
    // Gives a buffer that writes to fd (-1: nowhere yet), which stays the caller's to close;
    // with writeOnFlush unset a stream's flush (each std::endl) costs no system call, and
    // only Write_Out and a full buffer write.
    explicit Descriptor_Buffer(int fd, bool writeOnFlush = false);
    ~Descriptor_Buffer() override;

    // Makes the buffer write to fd from now on.
    void Use(int newFd) { fd = newFd; }
    Descriptor_Buffer(const Descriptor_Buffer&) = delete;
    Descriptor_Buffer& operator=(const Descriptor_Buffer&) = delete;

    // Writes out everything buffered; gives false when this or any earlier write failed.
    bool Write_Out();

    // Gives the errno of the first failed write, 0 when none failed.
    int Error() const { return error; }

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

  private:
    bool Write_All(const char* text, std::size_t count);

    int fd;
    bool writeOnFlush;
    int error = 0;
    std::unique_ptr<char[]> area;
    std::size_t areaSize = 0;
};

// Where the new content lives until Commit: a file with no name (O_TMPFILE), or a hidden
// file beside the target when the file system has no such files (or when asked for).
enum class Temporary_Kind { Unnamed_If_Possible, Named };

// A file that replaces the named one whole or not at all. The new content is written beside
// the old one and moved over its name only by Commit, after it was all written and synced;
// until then the old file is untouched, and a temporary that has a name is removed on every
// failure and when SIGINT, SIGTERM, SIGHUP or SIGPIPE end the program. A file-size limit
// (SIGXFSZ) is a write error here, not the end of the program.
//
// A name that is a symbolic link is followed: the file it leads to is replaced, in its own
// folder, and the link stays. A name that leads to anything but a regular file (a folder, a
// device, a FIFO) or to a file the process may not write cannot be replaced.
class Atomic_Output_File {
  public:
    // Prepares the replacement of name; Is_Open() then tells whether it can be had (not for a
    // missing folder, a folder without write permission, or a name that cannot be replaced).
    explicit Atomic_Output_File(const std::string& name,
                                Temporary_Kind kind = Temporary_Kind::Unnamed_If_Possible);
    // Discards the new content unless it was committed.
    ~Atomic_Output_File();
    Atomic_Output_File(const Atomic_Output_File&) = delete;
    Atomic_Output_File& operator=(const Atomic_Output_File&) = delete;

    // Gives true when the new content can be written.
    bool Is_Open() const { return fd >= 0; }

    // Gives the stream that collects the new content; needs Is_Open().
    std::ostream& Stream() { return stream; }

    // Writes out and syncs the new content and moves it over the name; gives false, leaving
    // the old file as it was and nothing else behind, on any error.
    bool Commit();

  private:
    void Discard();
    bool Link_Under(const std::string& linkName);

    int folderFd = -1;
    int fd = -1;
    std::string baseName;
    std::string temporaryName;
    int registeredSlot = -1;
    bool replacesExisting = false;
    Descriptor_Buffer buffer{-1};
    std::ostream stream{&buffer};
};
