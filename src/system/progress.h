#pragma once

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>

// Reports the progress of one long fill on a terminal, and wipes it when done, so that the
// user sees something move while standard output stays untouched.
class Fill_Progress {
  public:
    // Gives a reporter that writes to out (nullptr: never) once quietSpell has passed, for a
    // sequence of the given length.
    Fill_Progress(std::ostream* out, std::chrono::milliseconds quietSpell, std::size_t bases);
    ~Fill_Progress();
    Fill_Progress(const Fill_Progress&) = delete;
    Fill_Progress& operator=(const Fill_Progress&) = delete;

    // Shows the fraction done, from 0 to 1, when it changes the percentage shown.
    void operator()(double done);

  private:
    std::ostream* out;
    std::chrono::milliseconds quietSpell;
    std::size_t bases;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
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
