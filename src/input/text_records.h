#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "input/sequence_reader.h"

// Reads every record of text held in memory (pasted, or sent to a server) by the same rules
// as a file given to Sequence_Reader: FASTA or one plain sequence, gzip or not, the same
// letters; a text without any '>' is one record named name. Gives false, with the reader's
// words in error, when the text is not a sequence text or cannot be read.
bool Read_Text_Records(const std::string& text, const std::string& name,
                       std::vector<Sequence_Record>& records, std::string& error,
                       std::size_t keptBasesLimit = std::numeric_limits<std::size_t>::max());
