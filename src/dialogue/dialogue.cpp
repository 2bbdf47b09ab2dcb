#include "dialogue/dialogue.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <new>
#include <string>
#include <system_error>

#include "rna/analysis_cost.h"
#include "rna/rna.h"
#include "system/machine.h"
#include "system/output_file.h"
#include "system/threads.h"

namespace {

constexpr std::size_t wantedStructures = 2;
const std::string answerPrefix = "ANS_";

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

    while (true) {
        Write_Prompt_Block();
        std::string inputFileName;
        if (!(std::cin >> inputFileName)) {
            std::cout << std::endl;
            break;
        }
        if (inputFileName == "q" || inputFileName == "Q") break;
        // A NUL would cut the name short and open some other file.
        if (inputFileName.find('\0') != std::string::npos) continue;
        Analyse_File(myRNA, inputFileName);
    }

    std::cout.flush();
    standardOutput.Write_Out();
    std::cout.rdbuf(previousOutput);
    if (standardOutput.Error() != 0) {
        std::cerr << "rna_fold: write error on standard output: "
                  << std::strerror(standardOutput.Error()) << std::endl;
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
