#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "dialogue_harness.h"

namespace {

constexpr int pollTries = 600;
constexpr auto pollPause = std::chrono::milliseconds(50);

const std::string promptLine =
    "Now please tell us the file name of the RNA structure (type q to quit):";

// A tmux server on a socket of its own inside the test's folder, so that no other server is
// touched and nothing is left behind; killed when the test ends, whatever happened.
class Tmux_Server {
  public:
    explicit Tmux_Server(const std::filesystem::path& socket) : socket(socket.string()) {}
    ~Tmux_Server() { Run("kill-server"); }
    Tmux_Server(const Tmux_Server&) = delete;
    Tmux_Server& operator=(const Tmux_Server&) = delete;

    // Runs one tmux command on this server; gives its exit status.
    int Run(const std::string& arguments) const {
        return std::system((Prefix() + arguments + " >/dev/null 2>&1").c_str());
    }

    // Gives the visible screen of the session, trailing blank lines and blanks removed.
    std::string Screen(const std::string& session) const {
        std::string screen;
        FILE* pipe =
            popen((Prefix() + "capture-pane -p -t " + session + " 2>/dev/null").c_str(), "r");
        if (pipe == nullptr) return screen;
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) screen += buffer;
        pclose(pipe);
        while (!screen.empty() && std::isspace(static_cast<unsigned char>(screen.back()))) {
            screen.pop_back();
        }
        return screen;
    }

  private:
    // An outer tmux session, if any, must not capture the commands.
    std::string Prefix() const { return "env -u TMUX tmux -S " + Shell_Quoted(socket) + " "; }

    std::string socket;
};

// Gives true as soon as ready() holds, false when it never did within the bounded tries.
bool Eventually(const std::function<bool()>& ready) {
    for (int k = 0; k < pollTries; ++k) {
        if (ready()) return true;
        std::this_thread::sleep_for(pollPause);
    }
    return false;
}

TEST(Terminal, PromptIsVisibleBeforeInputAndTheRunEndsCleanlyOnQ) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "tmux is not installed";
    }
    const Temp_Folder scratch;
    const std::filesystem::path work = scratch.path / "work";
    const std::filesystem::path status = scratch.path / "status";
    Prepare_Folder(work, {{"seq", "GGAAAACC\n"}});

    const Tmux_Server tmux(scratch.path / "tmux.socket");
    const std::string session = "dialogue";
    const std::string program = "cd " + Shell_Quoted(work.string()) + " && " +
                                Shell_Quoted(Binary_Path()) + "; echo EXIT=$? > " +
                                Shell_Quoted(status.string());
    ASSERT_EQ(tmux.Run("new-session -d -s " + session + " -x 200 -y 50 " + Shell_Quoted(program)),
              0);

    // The prompt ends without a line end, so it shows only if the program flushes it.
    ASSERT_TRUE(Eventually([&] { return tmux.Screen(session).ends_with(promptLine); }))
        << "no prompt on the screen:\n"
        << tmux.Screen(session);

    ASSERT_EQ(tmux.Run("send-keys -t " + session + " -l seq"), 0);
    ASSERT_EQ(tmux.Run("send-keys -t " + session + " Enter"), 0);
    ASSERT_TRUE(Eventually([&] {
        const std::string screen = tmux.Screen(session);
        return screen.find("the file: ANS_seq") != std::string::npos &&
               screen.ends_with(promptLine);
    })) << "no closing block and prompt after the analysis:\n"
        << tmux.Screen(session);
    const std::string screen = tmux.Screen(session);
    EXPECT_NE(screen.find(promptLine + "seq\nRNA=GGAAAACC\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("( b[1], b[6] )=(G, C)"), std::string::npos) << screen;
    EXPECT_NE(screen.find("( b[0], b[7] )=(G, C)"), std::string::npos) << screen;

    ASSERT_EQ(tmux.Run("send-keys -t " + session + " q Enter"), 0);
    ASSERT_TRUE(Eventually([&] { return Read_File(status).starts_with("EXIT="); }))
        << "the program did not end after q:\n"
        << tmux.Screen(session);
    EXPECT_EQ(Read_File(status), "EXIT=0\n");
    Expect_Matches_Golden(Read_File(work / "ANS_seq"), "ggaaaacc.ANS");
}

}  // namespace
