#include "input/text_records.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

bool Read_Text_Records(const std::string& text, const std::string& name,
                       std::vector<Sequence_Record>& records, std::string& error,
                       std::size_t keptBasesLimit) {
    records.clear();
    // The text goes into a file of its own, so that the reader of files reads it and every
    // rule of reading stays in one place: on Linux an anonymous file in memory; elsewhere
    // (WebAssembly, whose files all live in memory) a temporary file, removed once read.
#if defined(__linux__)
    const int file = memfd_create("rna_fold_text", MFD_CLOEXEC);
#else
    const char* folder = std::getenv("TMPDIR");
    std::string temporaryName =
        std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/rna_fold_XXXXXX";
    const int file = mkstemp(temporaryName.data());
#endif
    if (file < 0) {
        error = std::strerror(errno);
        return false;
    }
    const auto closeFile = [&] {
        close(file);
#if !defined(__linux__)
        unlink(temporaryName.c_str());
#endif
    };
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t put = write(file, text.data() + written, text.size() - written);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            error = std::strerror(put < 0 ? errno : ENOSPC);
            closeFile();
            return false;
        }
        written += static_cast<std::size_t>(put);
    }
#if defined(__linux__)
    const std::string fileName = "/proc/self/fd/" + std::to_string(file);
#else
    const std::string fileName = temporaryName;
#endif
    bool read = true;
    {
        Sequence_Reader reader(fileName, keptBasesLimit);
        Sequence_Record record;
        Sequence_Reader::Outcome outcome = Sequence_Reader::Outcome::End;
        while ((outcome = reader.Next(record)) == Sequence_Reader::Outcome::Record) {
            records.push_back(std::move(record));
            record = Sequence_Record{};
        }
        if (outcome == Sequence_Reader::Outcome::Error) {
            error = reader.Error_Text();
            read = false;
        }
    }
    closeFile();
    // The reader names a text without headers after the file it read.
    if (read && records.size() == 1 && records.front().header == fileName) {
        records.front().header = name;
    }
    return read;
}
