#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

// A FIFO in a test's own folder at which the program's first fill waits (RNA_FOLD_FILL_HOLD)
// until the test lets it go on, so that a test sees a fill under way on any machine.
class Fill_Hold {
  public:
    // Makes the FIFO at path, which must lie in the test's folder.
    explicit Fill_Hold(std::filesystem::path path) : path(std::move(path)) {
        mkfifo(this->path.c_str(), 0600);
    }
    ~Fill_Hold() { Release(); }
    Fill_Hold(const Fill_Hold&) = delete;
    Fill_Hold& operator=(const Fill_Hold&) = delete;

    // Gives the environment assignment that sets the hold, quoted for the shell.
    std::string Assignment() const { return "RNA_FOLD_FILL_HOLD='" + path.string() + "'"; }

    // Gives the path of the FIFO.
    const std::filesystem::path& Path() const { return path; }

    // Gives true once a fill waits at the hold, false when none did within the seconds (a
    // bound that only ends a failing test) or before ended() held.
    bool Wait_Until_Held(int seconds, const std::function<bool()>& ended = {}) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (writer < 0) {
            // Opening for writing without blocking succeeds only once the fill has it open.
            writer = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) break;
            if (errno != ENXIO || std::chrono::steady_clock::now() >= deadline) return false;
            if (ended && ended()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Lets a held fill go on.
    void Release() {
        if (writer >= 0) close(writer);
        writer = -1;
    }

  private:
    std::filesystem::path path;
    int writer = -1;
};
