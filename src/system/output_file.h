#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

struct stat;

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

// The identity of a file: its device and inode, the same whatever name leads to it.
struct File_Identity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    bool operator==(const File_Identity&) const = default;
};

// Gives the identity of the file that name leads to ("-": standard input), nothing when
// there is none.
std::optional<File_Identity> Identity_Of(const std::string& name);

// What an output file may do with what is already at its name.
struct Output_Rules {
    // A symbolic link at the name is followed and the file it leads to replaced, in its own
    // folder, the link staying (the answer file's rule); otherwise a link there is refused
    // and never written through.
    bool followLinks = true;
    // A regular file at the name is replaced; otherwise the name is taken: the new file is
    // created there only while nothing is, and never replaces what another program put
    // there meanwhile.
    bool replaceFile = true;
    // Files never to be written or replaced, whatever name leads to them (a run's inputs).
    std::vector<File_Identity> keptFiles;
    // The content is synced before it takes the name, and the move after, so that it lasts
    // through a crash of the machine; without, a kill, a full disk or a limit still leaves the
    // file whole or not there, at a fraction of the cost for many small files.
    bool sync = true;
};

// Why an output file was not had or not committed.
enum class Output_Refusal {
    None,
    // The folder cannot be opened or written, or a write, sync or move failed (see Error()).
    Failed,
    // A regular file is at the name, and the rules keep it.
    Taken,
    // A symbolic link is at the name, and the rules do not follow it.
    Link,
    // The name leads to a folder, a FIFO, a device or a socket.
    Not_A_Regular_File,
    // The name leads to one of the rules' kept files.
    Kept_File,
};

// A file that replaces the named one whole or not at all. The new content is written beside
// the old one and moved over its name only by Commit, after it was all written and synced;
// until then the old file is untouched, and a temporary that has a name is removed on every
// failure and when SIGINT, SIGTERM, SIGHUP or SIGPIPE end the program. A file-size limit
// (SIGXFSZ) is a write error here, not the end of the program.
//
// By the default rules, a name that is a symbolic link is followed: the file it leads to is
// replaced, in its own folder, and the link stays. A name that leads to anything but a
// regular file (a folder, a device, a FIFO) or to a file the process may not write cannot be
// replaced. Other rules refuse links, keep what is at the name, or keep given files.
class Atomic_Output_File {
  public:
    // Prepares the replacement of name; Is_Open() then tells whether it can be had (not for a
    // missing folder, a folder without write permission, or a name that cannot be replaced),
    // and Refusal() why not.
    explicit Atomic_Output_File(const std::string& name,
                                Temporary_Kind kind = Temporary_Kind::Unnamed_If_Possible,
                                const Output_Rules& rules = {});
    // Discards the new content unless it was committed.
    ~Atomic_Output_File();
    Atomic_Output_File(const Atomic_Output_File&) = delete;
    Atomic_Output_File& operator=(const Atomic_Output_File&) = delete;

    // Gives true when the new content can be written.
    bool Is_Open() const { return fd >= 0; }

    // Gives the stream that collects the new content; needs Is_Open().
    std::ostream& Stream() { return stream; }

    // Writes out and syncs the new content and moves it over the name; gives false, leaving
    // the old file as it was and nothing else behind, on any error (Taken when the rules keep
    // a file that appeared at the name meanwhile).
    bool Commit();

    // Gives why the file was not had or not committed; None while all is well.
    Output_Refusal Refusal() const { return refusal; }

    // Gives the errno of a Failed refusal, 0 for the others.
    int Error() const { return errorNumber; }

  private:
    void Discard();
    bool Link_Under(const std::string& linkName);
    // Moves the named temporary to the name without replacing anything there.
    bool Move_Without_Replacing();
    // Looks at what is at the name now, into old, and gives whether the rules let it be
    // written (replacesExisting then says whether a file is there); refuses otherwise.
    bool Check_Name(struct stat* old);
    // Records why the file could not be had or committed, and discards it; gives false.
    bool Refuse(Output_Refusal why, int error = 0);

    int folderFd = -1;
    int fd = -1;
    std::string baseName;
    std::string temporaryName;
    int registeredSlot = -1;
    bool replacesExisting = false;
    bool replaceFile = true;
    std::vector<File_Identity> keptFiles;
    bool sync = true;
    Output_Refusal refusal = Output_Refusal::None;
    int errorNumber = 0;
    Descriptor_Buffer buffer{-1};
    std::ostream stream{&buffer};
};

// Has the signals that end the program remove the named temporaries of output files first,
// and has a file-size limit make writes fail (EFBIG) instead of ending the program; what
// another part of the program set for those signals stays. Output files do it themselves;
// a program calls it early when it also writes other files or a redirected standard output.
void Handle_Output_Signals();
