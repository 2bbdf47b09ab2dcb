#include "dialogue/dialogue.h"

int main() {
    return Run_Console_Dialogue();
}
