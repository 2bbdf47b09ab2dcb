#include "input/text_records.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool Read_Text_Records(const std::string& text, const std::string& name,
                       std::vector<Sequence_Record>& records, std::string& error,
                       std::size_t keptBasesLimit) {
    records.clear();
    // The text goes into an anonymous file in memory, so that the reader of files reads it
    // and every rule of reading stays in one place.
    const int file = memfd_create("rna_fold_text", MFD_CLOEXEC);
    if (file < 0) {
        error = std::strerror(errno);
        return false;
    }
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t put = write(file, text.data() + written, text.size() - written);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            error = std::strerror(put < 0 ? errno : ENOSPC);
            close(file);
            return false;
        }
        written += static_cast<std::size_t>(put);
    }
    const std::string fileName = "/proc/self/fd/" + std::to_string(file);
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
    close(file);
    // The reader names a text without headers after the file it read.
    if (read && records.size() == 1 && records.front().header == fileName) {
        records.front().header = name;
    }
    return read;
}
