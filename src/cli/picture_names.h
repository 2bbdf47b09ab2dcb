#pragma once

#include <string>
#include <unordered_set>

// Gives the NAME of a record's picture files: the header's first word (up to the first blank
// or tab) with every character other than a letter, a digit, '.', '_' and '-' replaced by
// '_', byte by byte; "record" for a header without a word.
std::string Picture_Stem(const std::string& header);

// Hands out the NAMEs of a run's picture files, each used once: a stem already given goes
// on as STEM-2, STEM-3, ..., whichever is still free.
class Picture_Names {
  public:
    // Gives the NAME for the next record with this header, in input order.
    std::string Unique_Name(const std::string& header);

  private:
    std::unordered_set<std::string> used;
};
