#pragma once

// Runs the console dialogue on standard input and output until the user quits or the input
// ends; gives the exit status.
int Run_Console_Dialogue();
