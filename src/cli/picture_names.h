#pragma once

#include <string>
#include <unordered_set>

// Gives the NAME of a record's picture files: the header's first word (up to the first blank
// or tab) with every character other than a letter, a digit, '.', '_' and '-' replaced by
// '_', byte by byte; "record" for a header without a word.
std::string Picture_Stem(const std::string& header);

// Hands out the NAMEs of a run's picture files, each used once: a stem already given goes
// on as STEM-2, STEM-3, ..., in input order. The one place that names them, so that every
// way of running gives a record the same NAME: a part of a run (a shard) asks for the NAME
// of every record before its own, folded there or not.
class Picture_Names {
  public:
    // Gives the NAME for the next record with this header, in input order.
    std::string Unique_Name(const std::string& header);

  private:
    std::unordered_set<std::string> used;
};

// Creates the folder and its parents where missing, also while other runs create them too;
// gives what went wrong, empty when the folder is there.
std::string Make_Picture_Folder(const std::string& folder);
