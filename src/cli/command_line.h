#pragma once

// Runs the command line: folds every record of the files the arguments name and writes the
// results onto standard output; gives the exit status (0 all folded, 1 a file unreadable or a
// record not folded or the output unwritable, 2 a usage error).
int Run_Command_Line(int argc, const char* const* argv);
