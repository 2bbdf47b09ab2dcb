#pragma once

#include <compare>
#include <string>
#include <vector>

// One base pair as the console lists it or a drawing shows it.
struct Shown_Pair {
    int i = 0;
    int j = 0;
    int height = 0;
    auto operator<=>(const Shown_Pair&) const = default;
};

// Gives the sequence that a file's content loads as: its words joined with nothing between.
std::string Joined_Words(const std::string& content);

// Gives the text that the analysis of one file wrote between the start block and the
// closing block, expecting a transcript of exactly one analysis of sequence followed by
// one more prompt; empty when the frame is wrong.
std::string Analysis_Output(const std::string& transcript, const std::string& sequence,
                            const std::string& answerFileName);

// Expects what one analysis of sequence wrote on the console and into its answer file to
// be two valid optimal structures, each drawing showing the same pairs and heights as its
// listing.
void Expect_Two_Optimal_Structures(const std::string& sequence, const std::string& analysis,
                                   const std::string& answerFile);
