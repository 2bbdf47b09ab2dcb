#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "test_support.h"

// One rna_fold --serve started in a temporary folder of its own, standard error into a file
// there; killed when the object goes.
class Running_Server {
  public:
    // Starts the program with --serve, --port 0 and the further arguments (and a timeout of
    // 600 s unless they set one).
    explicit Running_Server(const std::vector<std::string>& arguments = {});
    ~Running_Server();
    Running_Server(const Running_Server&) = delete;
    Running_Server& operator=(const Running_Server&) = delete;

    // Gives true once the program said it listens (or ended), within generous time.
    bool Wait_Until_Listening();

    // Gives the port it said it listens on; 0 before it did.
    int Port() const { return port; }

    // Gives what it wrote on standard error so far.
    std::string Standard_Error() const;

    // Sends a signal to the program.
    void Signal(int signalNumber) const;

    // Waits for the program to end, killing it after the seconds; gives its wait status.
    int Wait(int seconds);

  private:
    Temp_Folder folder;
    pid_t child = -1;
    int port = 0;
};

// Gives the wait status of rna_fold run with the arguments in a temporary folder, and its
// standard error in err.
int Run_Once(const std::vector<std::string>& arguments, std::string& err);
