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

#include "cli/fold_record.h"
#include "cli/options.h"
#include "cli/record_loop.h"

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

// The bytes scanned at a time before a part's first record.
constexpr std::size_t scanBytes = std::size_t{1} << 20U;

// Reads size bytes at offset of the open file into data; gives false when they could not be.
bool Read_At(int fd, int64_t offset, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t got = pread(fd, data, size, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        size -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
}

// Gives where the record of a FASTA file that holds byte at of its content (from offset of the
// open file) begins: the last '>' that begins a line at or before it; 0 when none, or when
// the bytes could not be read.
std::size_t Record_Start(int fd, int64_t offset, std::size_t at) {
    const std::unique_ptr<char[]> chunk(new char[scanBytes + 1]);
    for (std::size_t end = at + 1; end > 0;) {
        const std::size_t begin = end > scanBytes ? end - scanBytes : 0;
        // The byte before begin too, which tells whether a '>' at begin begins a line.
        const std::size_t from = begin > 0 ? begin - 1 : 0;
        if (!Read_At(fd, offset + static_cast<int64_t>(from), chunk.get(), end - from)) return 0;
        for (std::size_t last = end; last > begin;) {
            const void* mark = memrchr(chunk.get() + (begin - from), '>', last - begin);
            if (mark == nullptr) break;
            const auto p =
                static_cast<std::size_t>(static_cast<const char*>(mark) - chunk.get()) + from;
            const char before = p > 0 ? chunk[p - 1 - from] : '\n';
            if (before == '\n' || before == '\r') return p;
            last = p;
        }
        end = begin;
    }
    return 0;
}

// What the bytes before a part's first record hold.
enum class Prefix { Clean, Nul, Unreadable };

// Counts into lineEnds the line ends (CR LF as one) of the first bytes of the content from
// offset of the open file; gives Nul when a NUL byte is among them (where a reader stops).
Prefix Scan_Prefix(int fd, int64_t offset, std::size_t bytes, std::size_t& lineEnds) {
    const std::unique_ptr<char[]> chunk(new char[scanBytes]);
    std::size_t ends = 0;
    bool lastWasCr = false;
    for (std::size_t done = 0; done < bytes;) {
        const std::size_t size = std::min(scanBytes, bytes - done);
        const char* const data = chunk.get();
        if (!Read_At(fd, offset + static_cast<int64_t>(done), chunk.get(), size)) {
            return Prefix::Unreadable;
        }
        if (std::memchr(data, 0, size) != nullptr) return Prefix::Nul;
        if (std::memchr(data, '\r', size) == nullptr) {
            ends += static_cast<std::size_t>(std::count(data, data + size, '\n'));
            if (lastWasCr && data[0] == '\n') --ends;
            lastWasCr = false;
        } else {
            for (std::size_t k = 0; k < size; ++k) {
                const char c = data[k];
                if (c == '\r' || (c == '\n' && !lastWasCr)) ++ends;
                lastWasCr = c == '\r';
            }
        }
        done += size;
    }
    lineEnds = ends;
    return Prefix::Clean;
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

std::string Shard_Rule_Text(const std::string& form) {
    return " is not " + form + ", whole numbers with 1 <= K <= N <= " + std::to_string(mostShards);
}

Sharded_Input::~Sharded_Input() {
    for (const int fd : owned) close(fd);
}

std::string Sharded_Input::Prepare(const std::vector<std::string>& files, const Shard& shard,
                                   bool lineByLine, bool skipBefore) {
    count = std::max<uint32_t>(shard.count, 1);
    index = std::clamp<uint32_t>(shard.index, 1, count);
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
                char first = 0;
                source.plainFasta = pread(fd, &first, 1, source.offset) == 1 && first == '>';
            }
        }
        if (fd >= 0 && source.fd < 0) close(fd);
        source.bytes = bytes;
        totalBytes += bytes;
    }
    Find_Part(index, skipBefore);
    return {};
}

void Sharded_Input::Resume_Before(std::size_t k, std::size_t at) {
    Source& source = sources[k];
    const int fd = source.fd >= 0 ? source.fd : open(source.name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const std::size_t begin = Record_Start(fd, source.offset, at);
    std::size_t lineEnds = 0;
    const Prefix prefix =
        begin > 0 ? Scan_Prefix(fd, source.offset, begin, lineEnds) : Prefix::Unreadable;
    if (source.fd < 0) close(fd);
    if (prefix == Prefix::Clean) {
        source.resumeAt = begin;
        source.resumeLineEnds = lineEnds;
    } else if (prefix == Prefix::Nul) {
        // A reader stops at the NUL, in a part before this one: none of the file's records
        // after it are read, in any part.
        source.skipped = true;
    }
}

void Sharded_Input::Find_Part(uint32_t index, bool skipBefore) {
    // The first byte of the whole input in the shard's part.
    const auto low = static_cast<std::size_t>((Wide{index - 1} * totalBytes + count - 1) / count);
    std::size_t k = 0;
    for (; k < sources.size(); ++k) {
        Source& source = sources[k];
        if (skipBefore && source.plainFasta && totalBytes > 0) {
            if (low >= source.start + source.bytes) {
                // Every record of the file has its middle before the part.
                source.skipped = true;
            } else if (low > source.start) {
                Resume_Before(k, low - source.start);
            }
            if (source.skipped) {
                source.passedOver = std::numeric_limits<std::size_t>::max();
                continue;
            }
            source.passedOver = 0;
            break;
        }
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
    if (source.fd < 0 && source.resumeAt == 0) {
        return std::make_unique<Sequence_Reader>(source.name, keptBases, keptHeaderBytes, lines);
    }
    const int fd = source.fd >= 0 ? source.fd : open(source.name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::make_unique<Sequence_Reader>(source.name, keptBases, keptHeaderBytes, lines);
    }
    lseek(fd, source.offset + static_cast<int64_t>(source.resumeAt), SEEK_SET);
    auto reader =
        std::make_unique<Sequence_Reader>(fd, source.name, keptBases, keptHeaderBytes, lines);
    if (source.resumeAt > 0) reader->Resume_After(source.resumeAt, source.resumeLineEnds);
    if (source.fd < 0) close(fd);
    return reader;
}

uint32_t Sharded_Input::Part_Of(std::size_t start, std::size_t bytes) const {
    if (count <= 1 || totalBytes == 0) return 1;
    // The part of the middle, start + bytes / 2, in halves so that it stays whole.
    const Wide part = (2 * Wide{start} + bytes) * count / (2 * Wide{totalBytes});
    return static_cast<uint32_t>(std::min<Wide>(part, count - 1)) + 1;
}

bool Add_Shard_Records(const Sharded_Input& input, const std::vector<std::string>& shownNames,
                       const Cli_Options& options, std::size_t keptBases, Record_Loop& loop) {
    const uint32_t index = input.Index();
    bool writing = true;
    // Once past its part of the input, a shard reads no more.
    bool past = false;
    for (std::size_t f = 0; f < input.File_Count() && writing && !past; ++f) {
        if (input.Skips(f)) continue;
        const std::string& fileName = shownNames[f];
        // The records of the parts before the shard's are only counted.
        const std::size_t passedOver = input.Passed_Over(f);
        const auto reader =
            input.Reader(f, passedOver == 0 ? keptBases : 0, defaultKeptHeaderBytes);
        Input_Record record{fileName, {}, {}};
        std::size_t bytesBefore = input.Read_From(f);
        std::size_t given = 0;
        Sequence_Reader::Outcome outcome = Sequence_Reader::Outcome::End;
        while (writing &&
               (outcome = reader->Next(record.record)) == Sequence_Reader::Outcome::Record) {
            if (++given == passedOver) reader->Keep_Bases(keptBases);
            record.inputBytes = reader->Bytes_Read() - bytesBefore;
            const uint32_t part = input.Part_Of(input.Start_Of(f) + bytesBefore, record.inputBytes);
            bytesBefore = reader->Bytes_Read();
            if (part > index) {
                past = true;
                break;
            }
            if (part < index) {
                if (record.record.Header_Is_Whole()) loop.Pass_Over(record);
                record = Input_Record{fileName, {}, {}};
                continue;
            }
            const std::size_t lines = record.record.wrapped ? 1 : record.record.lines;
            writing = record.record.Header_Is_Whole()
                          ? loop.Add(std::move(record))
                          : loop.Add_Failure(Header_Too_Long_Message(fileName, record.record));
            if (writing && Joins_Lines(*reader, lines, options)) {
                writing = loop.Add_Note(Joined_Lines_Note(fileName, lines));
            }
            record = Input_Record{fileName, {}, {}};
        }
        if (writing && outcome == Sequence_Reader::Outcome::Error) {
            const uint32_t part = input.Part_Of(input.Start_Of(f) + reader->Bytes_Read(), 0);
            past = part > index;
            if (part == index) writing = loop.Add_Failure(fileName + ": " + reader->Error_Text());
        }
    }
    return writing;
}
