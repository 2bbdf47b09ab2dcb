#pragma once

#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "reference.h"
#include "rna/rna.h"

// Swaps std::cout's buffer for a string for as long as it lives.
class Console_Capture {
  public:
    Console_Capture() : previous(std::cout.rdbuf(captured.rdbuf())) {}
    ~Console_Capture() { std::cout.rdbuf(previous); }
    Console_Capture(const Console_Capture&) = delete;
    Console_Capture& operator=(const Console_Capture&) = delete;

    // Gives everything written to std::cout so far.
    std::string Text() const { return captured.str(); }

  private:
    std::ostringstream captured;
    std::streambuf* previous;
};

// Swallows all output, keeping a put area so that writing costs what a buffered stream costs.
class Null_Buffer : public std::streambuf {
  public:
    Null_Buffer() { setp(area.data(), area.data() + area.size()); }

  protected:
    int_type overflow(int_type c) override {
        setp(area.data(), area.data() + area.size());
        return traits_type::not_eof(c);
    }

  private:
    std::array<char, 4096> area{};
};

// Sends std::cout nowhere for as long as it lives, so that echoes and listings of an analysis
// do not drown a report.
class Console_Silenced {
  public:
    Console_Silenced() : saved(std::cout.rdbuf(&sink)) {}
    ~Console_Silenced() { std::cout.rdbuf(saved); }
    Console_Silenced(const Console_Silenced&) = delete;
    Console_Silenced& operator=(const Console_Silenced&) = delete;

  private:
    Null_Buffer sink;
    std::streambuf* saved;
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class Temp_Folder {
  public:
    Temp_Folder() {
        std::random_device entropy;
        path = std::filesystem::temp_directory_path() /
               ("rna_fold_test_" + std::to_string(entropy()) + std::to_string(entropy()));
        std::filesystem::create_directories(path);
    }
    ~Temp_Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    Temp_Folder(const Temp_Folder&) = delete;
    Temp_Folder& operator=(const Temp_Folder&) = delete;

    // Gives the path of a file in the folder.
    std::string File(const std::string& name) const { return (path / name).string(); }

    std::filesystem::path path;
};

// Writes content into the named file, replacing it.
inline void Write_File(const std::filesystem::path& fileName, const std::string& content) {
    std::ofstream out(fileName, std::ios::binary);
    out << content;
}

// Gives the whole content of the named file, empty when it cannot be read.
inline std::string Read_File(const std::filesystem::path& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Loads sequence into rna as if read from a file; the console echo is dropped.
inline void Load_Sequence(RNA& rna, const std::string& sequence) {
    std::istringstream in(sequence);
    const Console_Capture quiet;
    rna.Read_RNA_From_Stream(in);
}

// Gives a random sequence over A, C, G and U.
inline std::string Random_Sequence(std::mt19937& generator, std::size_t length) {
    static constexpr char letters[] = {'A', 'C', 'G', 'U'};
    std::uniform_int_distribution<int> pick(0, 3);
    std::string sequence(length, 'A');
    for (char& base : sequence) base = letters[pick(generator)];
    return sequence;
}

// Gives a random secondary structure of positions 0..n - 1, listed by increasing j: each
// position opens a pair, closes the innermost open one or stays unpaired, at random; what is
// still open at the end stays unpaired. Letters and the least hairpin play no part.
inline Reference_Pairs Random_Structure(std::mt19937& generator, int32_t n) {
    std::uniform_int_distribution<int> pick(0, 9);
    Reference_Pairs pairs;
    std::vector<int32_t> open;
    for (int32_t p = 0; p < n; ++p) {
        const int choice = pick(generator);
        if (!open.empty() && choice < 4) {
            pairs.emplace_back(open.back(), p);
            open.pop_back();
        } else if (choice < 7) {
            open.push_back(p);
        }
    }
    return pairs;
}

// Gives the structure of pairs with the given heights, in the same order.
inline RNA_2nd_Struct With_Heights(const Reference_Pairs& pairs,
                                   const std::vector<int32_t>& heights) {
    RNA_2nd_Struct structure;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        structure.push_back({pairs[k].first, pairs[k].second, heights[k]});
    }
    return structure;
}

// The console listing of a structure, composed from its fixed texts.
inline std::string Listing(const std::string& sequence, const RNA_2nd_Struct& pairs) {
    std::string text = "\n\n************  Base pairs ************\n";
    for (const Base_Pair& pair : pairs) {
        text += "( b[" + std::to_string(pair.i) + "], b[" + std::to_string(pair.j) + "] )=(" +
                sequence[pair.i] + ", " + sequence[pair.j] +
                ")\t\tHeight=" + std::to_string(pair.height) + "\n";
    }
    return text + "\n************  Base pairs ************\n\n";
}
