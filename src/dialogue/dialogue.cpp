#include "dialogue/dialogue.h"

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>

#include "system/machine.h"
#include "rna/rna.h"

namespace {

constexpr std::size_t wantedStructures = 2;
const std::string answerPrefix = "ANS_";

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

// Said in place of the analysis when its table could not be held in memory.
void Write_Too_Long_Block(std::size_t bases) {
    std::cout << std::endl << std::endl;
    std::cout << "The sequence is too long to analyse here: " << bases << " bases need about "
              << Rounded_Size(Subproblem_Table::Estimated_Bytes(bases)) << "." << std::endl
              << std::endl;
}

}  // namespace

int Run_Console_Dialogue() {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    RNA myRNA(false);
    if (Standard_Error_Is_Terminal()) myRNA.Show_Progress_On(&std::cerr);

    while (true) {
        Write_Prompt_Block();
        std::string inputFileName;
        if (!(std::cin >> inputFileName)) {
            std::cout << std::endl;
            return EXIT_SUCCESS;
        }
        if (inputFileName == "q" || inputFileName == "Q") break;
        // A NUL would cut the name short and open some other file.
        if (inputFileName.find('\0') != std::string::npos) continue;
        if (!myRNA.Read_RNA_From_File(inputFileName.c_str())) continue;
        if (!myRNA.Reserve_Table(Available_Memory_Bytes())) {
            Write_Too_Long_Block(myRNA.Sequence().size());
            continue;
        }

        Write_Start_Block();
        const std::string outputFileName = answerPrefix + inputFileName;
        if (myRNA.Write_RNA_2nd_Structs(outputFileName.c_str(), wantedStructures)) {
            Write_Closing_Block(outputFileName);
        } else {
            Write_Failure_Block(outputFileName);
        }
    }
    return EXIT_SUCCESS;
}
