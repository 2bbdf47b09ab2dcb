#pragma once

#include <cstddef>
#include <memory>
#include <streambuf>

// Reads a regular file. The file is opened without waiting and its type checked on the
// descriptor itself, so that a FIFO with no writer, a device, a socket or a folder is
// refused at once, and no other file can be swapped in between the check and the read. The
// buffer lives on the heap, so that a small stack holds the object.
class Regular_File_Buffer : public std::streambuf {
  public:
    // Opens the named file; Is_Open() then tells whether it is a regular file being read
    // (not when memory for the buffer cannot be had).
    explicit Regular_File_Buffer(const char* fileName);
    ~Regular_File_Buffer() override;
    Regular_File_Buffer(const Regular_File_Buffer&) = delete;
    Regular_File_Buffer& operator=(const Regular_File_Buffer&) = delete;

    // Gives true when the file is open for reading.
    bool Is_Open() const { return fd >= 0; }

  protected:
    int_type underflow() override;

  private:
    int fd = -1;
    std::unique_ptr<char[]> area;
};
