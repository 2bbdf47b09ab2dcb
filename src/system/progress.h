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
