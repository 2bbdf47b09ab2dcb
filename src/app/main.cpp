#include "app/dialogue.h"

int main() {
    return Run_Console_Dialogue();
}
