#pragma once

// Work that could spin forever without a fault of its own making it fail, run where a spin
// ends in a few seconds of processor time and fails the test at once, near the fault, instead
// of by the test runner's time limit.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string>

// What became of work run by Run_Bounded_Child.
struct Bounded_Outcome {
    // What work gave, when it ended by itself.
    std::optional<std::string> given;
    // True when the child used up its processor time: the work spun.
    bool spun = false;
};

// Runs work in a child process of this one allowed cpuSeconds of processor time (which the
// load of the machine does not spend), and gives what work gave, or that it spun; work must
// not rely on other threads of this process, which the child lacks.
inline Bounded_Outcome Run_Bounded_Child(const std::function<std::string()>& work,
                                         rlim_t cpuSeconds = 5) {
    int channel[2];
    if (pipe(channel) != 0) return {};
    const pid_t child = fork();
    if (child < 0) return {};
    if (child == 0) {
        close(channel[0]);
        const rlimit processorTime{cpuSeconds, cpuSeconds + 1};
        setrlimit(RLIMIT_CPU, &processorTime);
        const std::string given = work();
        std::size_t at = 0;
        while (at < given.size()) {
            const ssize_t written = write(channel[1], given.data() + at, given.size() - at);
            if (written <= 0) _exit(1);
            at += static_cast<std::size_t>(written);
        }
        _exit(0);
    }
    close(channel[1]);
    std::string given;
    char piece[4096];
    for (ssize_t got; (got = read(channel[0], piece, sizeof piece)) > 0;) {
        given.append(piece, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    Bounded_Outcome outcome;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) outcome.given = given;
    outcome.spun =
        WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL);
    return outcome;
}
