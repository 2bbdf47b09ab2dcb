/*
 * Prints pairs as a framed block for the trace of the height sweep; an empty structure still gets
 * both frame lines.
 */
#include "render/listing.h"

void Write_Pair_Listing(std::ostream& out, const std::string& sequence,
                        const RNA_2nd_Struct& structure) {
    out << std::endl << std::endl << "************  Base pairs ************" << std::endl;
    for (const Base_Pair& pair : structure) {
        // Positions are printed as stored, counted from 0, and index sequence unchecked.
        out << "( b[" << pair.i << "], "
            << "b[" << pair.j << "] )="
            << "(" << sequence[pair.i] << ", " << sequence[pair.j] << ")"
            << "\t\t"
            << "Height=" << pair.height << std::endl;
    }
    out << std::endl << "************  Base pairs ************" << std::endl << std::endl;
}
