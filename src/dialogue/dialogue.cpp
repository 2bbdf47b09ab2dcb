#include "dialogue/dialogue.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <locale>
#include <new>
#include <string>
#include <system_error>

#include "rna/analysis_cost.h"
#include "rna/rna.h"
#include "system/machine.h"
#include "system/message_text.h"
#include "system/output_file.h"
#include "system/threads.h"

namespace {

constexpr std::size_t wantedStructures = 2;
const std::string answerPrefix = "ANS_";

// The longest name the system opens (PATH_MAX counts the NUL that ends it); a longer one is a
// name that cannot be opened.
constexpr std::size_t longestName = PATH_MAX - 1;

// A word this long is no name anyone types or scripts, but input without end, such as a
// device's endless zeros: the dialogue ends there instead of reading it forever.
constexpr std::size_t mostWordBytes = std::size_t{1} << 20U;

// What reading a name from standard input gave.
enum class Name_Read { Name, Too_Long_To_Open, Without_End, End_Of_Input };

// Reads the next word of in into name as operator>> would (white space skipped before it, the
// white space after it left unread, the prompt flushed first), but keeps at most a name's
// worth of it, so that memory stays bounded whatever the input.
Name_Read Read_Name(std::istream& in, std::string& name) {
    name.clear();
    const std::istream::sentry ready(in, true);
    if (!ready) return Name_Read::End_Of_Input;
    using Traits = std::istream::traits_type;
    const auto& letters = std::use_facet<std::ctype<char>>(in.getloc());
    const auto isSpace = [&letters](Traits::int_type c) {
        return letters.is(std::ctype_base::space, Traits::to_char_type(c));
    };
    std::streambuf* const source = in.rdbuf();
    Traits::int_type c = source->sgetc();
    while (!Traits::eq_int_type(c, Traits::eof()) && isSpace(c)) c = source->snextc();
    if (Traits::eq_int_type(c, Traits::eof())) {
        in.setstate(std::ios::eofbit | std::ios::failbit);
        return Name_Read::End_Of_Input;
    }
    std::size_t length = 0;
    while (!Traits::eq_int_type(c, Traits::eof()) && !isSpace(c)) {
        if (length <= longestName) name += Traits::to_char_type(c);
        if (++length > mostWordBytes) return Name_Read::Without_End;
        c = source->snextc();
    }
    if (Traits::eq_int_type(c, Traits::eof())) in.setstate(std::ios::eofbit);
    return length > longestName ? Name_Read::Too_Long_To_Open : Name_Read::Name;
}

// An analysis expected to last longer than this is announced on standard error, so that
// nobody waits for hours without a word.
constexpr double longAnalysisSeconds = 10;

void Write_Prompt_Block() {
    std::cout << std::endl;
    std::cout << "*********************************************" << std::endl;
    std::cout << "Put down an RNA sequence as a string in a file." << std::endl;
    std::cout << "We can analyze the RNA to tell you the top 2 most likely 2D structure"
              << std::endl;
    std::cout << "*********************************************" << std::endl;
    std::cout << "Now please tell us the file name of the RNA structure (type q to quit):";
}

void Write_Start_Block() {
    std::cout << std::endl << std::endl;
    std::cout << "Got the RNA. " << std::endl << std::endl;
    std::cout << "Now doing the analysis to find the" << std::endl;
    std::cout << " top 2 most likely secondary RNA structures" << std::endl << std::endl;
}

void Write_Closing_Block(const std::string& outputFileName) {
    std::cout << std::endl << std::endl;
    std::cout << "See the 2D rendering of the secondary RNA structures in" << std::endl;
    std::cout << "the file: " << outputFileName << std::endl << std::endl;
}

// Said in place of the closing block, which would send the user to a file never written.
void Write_Failure_Block(const std::string& outputFileName) {
    std::cout << std::endl << std::endl;
    std::cout << "Could not write the answer file: " << outputFileName << std::endl << std::endl;
}

// Gives true when a word looks like what RNAfold reads from standard input rather than a file
// name: a FASTA header line, or a run of bases of more than one kind, and no file of that name
// is there.
bool Looks_Like_Sequence_Input(const std::string& word) {
    constexpr std::size_t fewestBases = 5;
    const bool header = word.size() > 1 && word.front() == '>';
    const auto upper = [](char c) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    };
    const bool bases = word.size() >= fewestBases &&
                       word.find_first_not_of("ACGUTNacgutn") == std::string::npos &&
                       std::any_of(word.begin(), word.end(),
                                   [&](char c) { return upper(c) != upper(word.front()); });
    return (header || bases) && access(word.c_str(), F_OK) != 0;
}

// Says on standard error why the answer file could not be written, beside the fixed text on
// standard output; a name with a folder part whose folder is missing gets why that folder
// was looked for: the prefix goes in front of the name as typed, so /tmp/x gives ANS_/tmp/x.
void Say_Why_Not_Written(const std::string& outputFileName, const std::string& problem) {
    std::cerr << "rna_fold: cannot write " << Escape_Control_Characters(outputFileName) << ": "
              << problem;
    const std::size_t slash = outputFileName.rfind('/');
    struct stat folderStatus {};
    if (slash != std::string::npos) {
        const std::string folder = outputFileName.substr(0, std::max<std::size_t>(slash, 1));
        if (stat(folder.c_str(), &folderStatus) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
            std::cerr << " (the answer file is " << answerPrefix
                      << " followed by the name as typed, so it goes into the folder "
                      << Escape_Control_Characters(folder) << ", which does not exist)";
        }
    }
    std::cerr << std::endl;
}

// Said in place of the analysis when it could not be held in memory.
void Write_Too_Long_Block(std::size_t bases) {
    std::cout << std::endl << std::endl;
    std::cout << "The sequence is too long to analyse here: " << bases << " bases need about "
              << Rounded_Size(Least_Analysis_Bytes(bases)) << "." << std::endl
              << std::endl;
}

// Loads the named file, analyses it and writes its answer file, saying each step. Running
// out of memory anywhere in the analysis gives the too-long block and leaves every file as
// it was.
void Analyse_File(RNA& myRNA, const std::string& inputFileName) {
    if (!myRNA.Read_RNA_From_File(inputFileName.c_str())) return;
    const std::size_t bases = myRNA.Sequence_Length();
    try {
        const std::size_t available = Available_Memory_Bytes();
        // Timed before the table is made, so that the small tables timed never add to it.
        const double seconds =
            Least_Analysis_Bytes(bases) <= available
                ? Estimated_Fill_Seconds(bases, Thread_Count(), longAnalysisSeconds)
                : 0;
        if (!myRNA.Reserve_Table(available)) {
            Write_Too_Long_Block(bases);
            return;
        }

        Write_Start_Block();
        if (seconds > longAnalysisSeconds) {
            std::cerr << "Folding " << bases << " bases: about " << Rounded_Duration(seconds) << "."
                      << std::endl;
        }
        const std::string outputFileName = answerPrefix + inputFileName;
        if (myRNA.Write_RNA_2nd_Structs(outputFileName.c_str(), wantedStructures)) {
            Write_Closing_Block(outputFileName);
        } else {
            Write_Failure_Block(outputFileName);
            Say_Why_Not_Written(outputFileName, myRNA.Answer_File_Problem());
        }
    } catch (const std::bad_alloc&) {
        myRNA.Forget_Analysis();
        Write_Too_Long_Block(bases);
    } catch (const std::system_error& error) {
        // A thread of the fill that could not be started lacked memory for its stack.
        if (error.code() != std::errc::resource_unavailable_try_again) throw;
        myRNA.Forget_Analysis();
        Write_Too_Long_Block(bases);
    }
}

}  // namespace

int Run_Console_Dialogue() {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // Standard output goes through a buffer that keeps its first write error, so that a
    // full disk or a closed pipe is reported instead of passing for success.
    Descriptor_Buffer standardOutput(STDOUT_FILENO, true);
    std::streambuf* const previousOutput = std::cout.rdbuf(&standardOutput);
    RNA myRNA(false);
    if (Standard_Error_Is_Terminal()) myRNA.Show_Progress_On(&std::cerr);

    bool inputWithoutEnd = false;
    // Sequences piped in, the way RNAfold is run, are each taken for a file name: the first
    // answer from a pipe or a file tells, once, how to fold them instead.
    bool firstAnswer = isatty(STDIN_FILENO) != 1;
    std::string inputFileName;
    while (true) {
        Write_Prompt_Block();
        const Name_Read read = Read_Name(std::cin, inputFileName);
        if (read == Name_Read::End_Of_Input || read == Name_Read::Without_End) {
            std::cout << std::endl;
            inputWithoutEnd = read == Name_Read::Without_End;
            break;
        }
        const bool first = firstAnswer;
        firstAnswer = false;
        if (read == Name_Read::Too_Long_To_Open) continue;
        if (first && Looks_Like_Sequence_Input(inputFileName)) {
            std::cerr << "rna_fold: standard input looks like sequences, not the names of files "
                         "that the dialogue reads; rna_fold - folds standard input (rna_fold "
                         "--help shows the usage)"
                      << std::endl;
        }
        if (inputFileName == "q" || inputFileName == "Q") break;
        // A NUL would cut the name short and open some other file.
        if (inputFileName.find('\0') != std::string::npos) continue;
        Analyse_File(myRNA, inputFileName);
    }

    std::cout.flush();
    standardOutput.Write_Out();
    std::cout.rdbuf(previousOutput);
    if (inputWithoutEnd) {
        std::cerr << "rna_fold: standard input holds a word of more than " << mostWordBytes
                  << " bytes, which is no file name: the dialogue ends there" << std::endl;
    }
    if (standardOutput.Error() != 0) {
        std::cerr << "rna_fold: write error on standard output: "
                  << std::strerror(standardOutput.Error()) << std::endl;
        return EXIT_FAILURE;
    }
    return inputWithoutEnd ? EXIT_FAILURE : EXIT_SUCCESS;
}
