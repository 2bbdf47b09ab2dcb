#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

// The user a server limited in processes runs as when the tests run as root, whom the kernel
// exempts from that limit.
constexpr uid_t unprivilegedServerUser = 65534;

// The exit status of a server whose unprivileged user cannot reach the program copied for it.
constexpr int unreachableServer = 125;

// How a server's process is limited, set between fork and exec on it alone.
struct Server_Limits {
    // At most this many processes and threads of its user; as root, the server runs as
    // unprivilegedServerUser, from a copy of the programs in its folder.
    std::optional<rlim_t> processes;
};

// One rna_fold --serve started in a temporary folder of its own, standard error into a file
// there; killed when the object goes.
class Running_Server {
  public:
    // Starts the program with --serve, --port 0 and the further arguments (and a timeout of
    // 600 s unless they set one), under the limits, with the assignments (NAME=VALUE) added to
    // its environment.
    explicit Running_Server(const std::vector<std::string>& arguments = {},
                            const Server_Limits& limits = {},
                            const std::vector<std::string>& environment = {});
    ~Running_Server();
    Running_Server(const Running_Server&) = delete;
    Running_Server& operator=(const Running_Server&) = delete;

    // Gives true once the program said it listens (or ended), within generous time.
    bool Wait_Until_Listening();

    // Gives the port it said it listens on; 0 before it did.
    int Port() const { return port; }

    // Gives the process id of the program.
    pid_t Pid() const { return child; }

    // Gives what it wrote on standard error so far.
    std::string Standard_Error() const;

    // Sends a signal to the program.
    void Signal(int signalNumber) const;

    // Waits for the program to end, killing it after the seconds; gives its wait status.
    int Wait(int seconds);

    // Gives the status the program ended with when it ended before it listened, -1 if not.
    int Early_Status() const { return earlyStatus; }

  private:
    Temp_Folder folder;
    pid_t child = -1;
    int port = 0;
    int earlyStatus = -1;
};

// Gives the wait status of rna_fold run with the arguments in a temporary folder, and its
// standard error in err.
int Run_Once(const std::vector<std::string>& arguments, std::string& err);
