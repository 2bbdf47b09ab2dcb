#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "model/structure.h"

// The text formats that other tools read a structure in. Positions in them are 1-based and
// 0 stands for "unpaired"; every function needs pairs inside the sequence, none sharing a
// position.

// Gives the dot-bracket string of a structure of an n-base sequence: '(' at each left
// partner, ')' at each right partner, '.' elsewhere.
std::string Dot_Bracket(const RNA_2nd_Struct& thisStruct, std::size_t n);

// Writes the structure line of the dot-bracket format: the dot-bracket string, two blanks and
// the pair count in parentheses, then a line end.
void Write_Dot_Bracket(std::ostream& out, const std::string& sequence,
                       const RNA_2nd_Struct& thisStruct);

// Writes the connect table of a structure: a line with the base count, two blanks and the
// title, then one line per base: position, base, previous position, next position (0 past
// either end), partner, position again, separated by single blanks.
void Write_Ct(std::ostream& out, const std::string& title, const std::string& sequence,
              const RNA_2nd_Struct& thisStruct);

// Writes the BPSEQ block of a structure: a comment line "# " and the title, then one line per
// base: position, base, partner, separated by single blanks.
void Write_Bpseq(std::ostream& out, const std::string& title, const std::string& sequence,
                 const RNA_2nd_Struct& thisStruct);
