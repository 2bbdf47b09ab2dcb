#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

// How a fill reports, as the environment sets it for tests (documented in docs/testing.md):
// RNA_FOLD_PROGRESS_QUIET_MS=N replaces every front end's quiet spell by N ms, and
// RNA_FOLD_FILL_HOLD=PATH has the first fill of the run that sees it, at its first report,
// open PATH (a FIFO made by the test) and read it to its end before it goes on, so that a
// test decides how long a fill stays under way, whatever the speed of the machine.
struct Progress_Pace {
    std::optional<std::chrono::milliseconds> quietSpell;
    std::string holdPath;
};

// Gives the pace the environment sets now; nothing set: the front ends' own quiet spells.
Progress_Pace Progress_Pace_From_Environment();

// Gives the time now; a test may give a reporter a clock of its own.
using Progress_Clock = std::function<std::chrono::steady_clock::time_point()>;

// Reports the progress of one long fill on a terminal, and wipes it when done, so that the
// user sees something move while standard output stays untouched.
class Fill_Progress {
  public:
    // Gives a reporter that writes to out (nullptr: never) once quietSpell has passed on
    // clock, for a sequence of the given length, at the pace given (by default the
    // environment's, whose quiet spell replaces this one).
    Fill_Progress(std::ostream* out, std::chrono::milliseconds quietSpell, std::size_t bases,
                  const Progress_Pace& pace = Progress_Pace_From_Environment(),
                  Progress_Clock clock = std::chrono::steady_clock::now);
    ~Fill_Progress();
    Fill_Progress(const Fill_Progress&) = delete;
    Fill_Progress& operator=(const Fill_Progress&) = delete;

    // Shows the fraction done, from 0 to 1, when it changes the percentage shown; the first
    // call of the run's first reporter then waits for the hold, when one is set.
    void operator()(double done);

  private:
    void Show(double done);

    std::ostream* out;
    std::chrono::milliseconds quietSpell;
    std::size_t bases;
    std::string holdPath;
    Progress_Clock clock;
    std::chrono::steady_clock::time_point started;
    int lastPercent = -1;
    std::size_t lineLength = 0;
};

// Shows how far a batch of records has come on a terminal: the records and bases done and,
// when the size of the input is known, the share of it read; wiped when asked and at the end.
// Not safe to call from two threads at once.
class Batch_Progress {
  public:
    // Gives a reporter that writes to out (nullptr: never), inputBytes the size of the whole
    // input, 0 when it is not known.
    Batch_Progress(std::ostream* out, std::size_t inputBytes);
    ~Batch_Progress();
    Batch_Progress(const Batch_Progress&) = delete;
    Batch_Progress& operator=(const Batch_Progress&) = delete;

    // Gives true when it writes at all.
    bool Shows() const { return out != nullptr; }

    // Shows the records, bases and input bytes done so far.
    void Show(std::size_t records, std::size_t bases, std::size_t bytes);

    // Wipes the line shown, if any, so that other text can be written.
    void Wipe();

  private:
    std::ostream* out;
    std::size_t inputBytes;
    std::size_t lineLength = 0;
};
