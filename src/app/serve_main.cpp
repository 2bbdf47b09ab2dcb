#include "serve/server.h"

// The server of the page, a program of its own so that the libraries it needs (HTTP, TLS,
// JSON) take nothing from the dialogue's and the command line's address space; rna_fold
// --serve starts it.
int main(int argc, char** argv) {
    return Run_Server(argc, argv);
}
