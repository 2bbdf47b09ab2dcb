#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>

// A small tmpfs mounted in a test's own folder and filled to the last byte, so that any write
// into a file there fails with ENOSPC, as on a full disk; unmounted when it goes. Mounting
// needs privileges a test may lack: Mounted() then says so, and the test skips.
class Full_File_System {
  public:
    // Mounts and fills the file system at folder, which is made in the test's folder.
    explicit Full_File_System(std::filesystem::path folder) : folder(std::move(folder)) {
        std::filesystem::create_directories(this->folder);
        mounted = mount("tmpfs", this->folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                        "size=64k,mode=0700") == 0;
        if (!mounted) return;
        const int filler = open((this->folder / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
        const std::array<char, 4096> block{};
        while (filler >= 0 && write(filler, block.data(), block.size()) > 0) {
        }
        if (filler >= 0) close(filler);
    }
    ~Full_File_System() {
        if (mounted) umount2(folder.c_str(), MNT_DETACH);
    }
    Full_File_System(const Full_File_System&) = delete;
    Full_File_System& operator=(const Full_File_System&) = delete;

    // Gives true when the file system could be mounted.
    bool Mounted() const { return mounted; }

    // Gives the path of a file on the full file system.
    std::string File(const std::string& name) const { return (folder / name).string(); }

  private:
    std::filesystem::path folder;
    bool mounted = false;
};
