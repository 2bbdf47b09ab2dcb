#include "cli/shard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// Products of a position and a number of parts, exact for any input.
__extension__ typedef unsigned __int128 Wide;

// The bytes copied at a time into the copy of a stream.
constexpr std::size_t copyBytes = std::size_t{1} << 17U;

// Gives true when the two bytes at offset of the open file are those that open a gzip member.
bool Starts_Gzip(int fd, int64_t offset) {
    std::array<unsigned char, 2> magic{};
    return pread(fd, magic.data(), magic.size(), offset) == 2 && magic[0] == 0x1f &&
           magic[1] == 0x8b;
}

// Writes the bytes whole; gives false with errno set when they could not be.
bool Write_All(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t put = write(fd, data, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = EIO;
            return false;
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

// Gives the folder of temporary files: TMPDIR, or else /tmp.
std::string Temporary_Folder() {
    const char* folder = std::getenv("TMPDIR");
    return folder == nullptr || *folder == '\0' ? "/tmp" : folder;
}

// Gives an unnamed temporary file open for reading and writing in the folder, or -1 with errno
// set.
int Unnamed_Temporary_File(const std::string& folder) {
    const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) return fd;
    // A file system without unnamed files: a named one, unlinked at once.
    std::string path = folder + "/.rna_fold-shard-XXXXXX";
    const int named = mkostemp(path.data(), O_CLOEXEC);
    if (named >= 0) unlink(path.c_str());
    return named;
}

// Gives a descriptor of an unnamed temporary file that holds what from gives up to its end, at
// offset 0, or -1 with why in error (naming the folder). A stream that does not begin as gzip is
// copied only up to its first NUL byte, where the reader refuses it anyway, so that /dev/zero ends
// at once.
int Copied_Stream(int from, std::string& error) {
    const std::string folder = Temporary_Folder();
    const int fd = Unnamed_Temporary_File(folder);
    if (fd < 0) {
        error = "in " + folder + ": " + std::strerror(errno);
        return -1;
    }
    const std::unique_ptr<char[]> buffer(new char[copyBytes]);
    bool first = true;
    bool plain = false;
    for (bool more = true; more;) {
        ssize_t got = 0;
        do {
            got = read(from, buffer.get(), copyBytes);
        } while (got < 0 && errno == EINTR);
        if (got < 0) break;
        if (got == 0) {
            if (lseek(fd, 0, SEEK_SET) == 0) return fd;
            break;
        }
        auto size = static_cast<std::size_t>(got);
        if (first) {
            plain = size >= 2 && (static_cast<unsigned char>(buffer[0]) != 0x1f ||
                                  static_cast<unsigned char>(buffer[1]) != 0x8b);
            first = false;
        }
        if (plain) {
            if (const void* nul = std::memchr(buffer.get(), 0, size)) {
                size = static_cast<std::size_t>(static_cast<const char*>(nul) - buffer.get()) + 1;
                more = false;
            }
        }
        if (!Write_All(fd, buffer.get(), size)) break;
        if (!more && lseek(fd, 0, SEEK_SET) == 0) return fd;
    }
    error = "in " + folder + ": " + std::strerror(errno);
    close(fd);
    return -1;
}

}  // namespace

bool Parse_Shard(const std::string& text, Shard& shard) {
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos || text.find_first_not_of("0123456789/") != std::string::npos) {
        return false;
    }
    uint32_t index = 0;
    uint32_t count = 0;
    const char* const end = text.data() + text.size();
    const auto [indexEnd, indexError] = std::from_chars(text.data(), text.data() + slash, index);
    const auto [countEnd, countError] = std::from_chars(text.data() + slash + 1, end, count);
    if (indexError != std::errc() || indexEnd != text.data() + slash || countError != std::errc() ||
        countEnd != end || index < 1 || index > count || count > mostShards) {
        return false;
    }
    shard = Shard{index, count};
    return true;
}

Sharded_Input::~Sharded_Input() {
    for (const int fd : owned) close(fd);
}

std::string Sharded_Input::Prepare(const std::vector<std::string>& files, const Shard& shard,
                                   bool lineByLine) {
    count = std::max<uint32_t>(shard.count, 1);
    lines = lineByLine;
    sources.clear();
    // Standard input is read once: a second "-" finds it at its end, as in a run of its own.
    int inputFd = -1;
    int64_t inputEnd = 0;
    for (const std::string& name : files) {
        Source source{name};
        struct stat status {};
        if (count > 1 && name == "-" && inputFd >= 0) {
            source.fd = inputFd;
            source.offset = inputEnd;
        } else if (count > 1 && name == "-") {
            const off_t at = lseek(STDIN_FILENO, 0, SEEK_CUR);
            if (fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode) && at >= 0) {
                inputFd = STDIN_FILENO;
                source.offset = at;
                inputEnd = std::max<int64_t>(status.st_size, at);
            } else {
                std::string error;
                inputFd = Copied_Stream(STDIN_FILENO, error);
                if (inputFd < 0)
                    return "-: cannot keep standard input for --shard " + std::move(error);
                owned.push_back(inputFd);
                inputEnd = lseek(inputFd, 0, SEEK_END);
            }
            source.fd = inputFd;
        } else if (count > 1 && stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
                   !S_ISDIR(status.st_mode)) {
            // A FIFO or a device gives its bytes once; what cannot be opened is said when the
            // file's turn comes, as in a run of its own.
            const int from = open(name.c_str(), O_RDONLY | O_CLOEXEC);
            if (from >= 0) {
                std::string error;
                source.fd = Copied_Stream(from, error);
                close(from);
                if (source.fd < 0) {
                    std::string message = name;
                    message += ": cannot keep its content for --shard ";
                    return message += error;
                }
                owned.push_back(source.fd);
            }
        }
        sources.push_back(source);
    }
    if (count == 1) return {};
    totalBytes = 0;
    for (std::size_t k = 0; k < sources.size(); ++k) {
        Source& source = sources[k];
        source.start = totalBytes;
        std::size_t bytes = 0;
        const int fd = source.fd >= 0 ? source.fd : open(source.name.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat status {};
        if (fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
            if (Starts_Gzip(fd, source.offset)) {
                // Only reading it through tells the size of its content.
                const auto reader = Reader(k, 0, namingHeaderBytes);
                Sequence_Record record;
                while (reader->Next(record) == Sequence_Reader::Outcome::Record) {
                }
                bytes = reader->Bytes_Read();
            } else if (status.st_size > source.offset) {
                bytes = static_cast<std::size_t>(status.st_size - source.offset);
            }
        }
        if (fd >= 0 && source.fd < 0) close(fd);
        totalBytes += bytes;
    }
    Find_Part(shard.index);
    return {};
}

void Sharded_Input::Find_Part(uint32_t index) {
    std::size_t k = 0;
    for (; k < sources.size(); ++k) {
        // Only the records' places are read here, never their bases.
        const auto reader = Reader(k, 0, namingHeaderBytes);
        Sequence_Record record;
        std::size_t before = 0;
        std::size_t records = 0;
        Sequence_Reader::Outcome outcome = Sequence_Reader::Outcome::End;
        bool found = false;
        while ((outcome = reader->Next(record)) == Sequence_Reader::Outcome::Record) {
            if (Part_Of(sources[k].start + before, reader->Bytes_Read() - before) >= index) {
                found = true;
                break;
            }
            before = reader->Bytes_Read();
            ++records;
        }
        sources[k].passedOver = records;
        if (outcome == Sequence_Reader::Outcome::Error &&
            Part_Of(sources[k].start + reader->Bytes_Read(), 0) >= index) {
            found = true;
        }
        if (found) break;
        sources[k].passedOver = std::numeric_limits<std::size_t>::max();
    }
    for (++k; k < sources.size(); ++k) sources[k].passedOver = 0;
}

std::unique_ptr<Sequence_Reader> Sharded_Input::Reader(std::size_t k, std::size_t keptBases,
                                                       std::size_t keptHeaderBytes) const {
    const Source& source = sources[k];
    if (source.fd < 0) {
        return std::make_unique<Sequence_Reader>(source.name, keptBases, keptHeaderBytes, lines);
    }
    lseek(source.fd, source.offset, SEEK_SET);
    return std::make_unique<Sequence_Reader>(source.fd, source.name, keptBases, keptHeaderBytes,
                                             lines);
}

uint32_t Sharded_Input::Part_Of(std::size_t start, std::size_t bytes) const {
    if (count <= 1 || totalBytes == 0) return 1;
    // The part of the middle, start + bytes / 2, in halves so that it stays whole.
    const Wide part = (2 * Wide{start} + bytes) * count / (2 * Wide{totalBytes});
    return static_cast<uint32_t>(std::min<Wide>(part, count - 1)) + 1;
}
