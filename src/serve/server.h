#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// What a server is asked to be.
struct Serve_Options {
    std::string address = "127.0.0.1";
    // The port to listen on; 0 lets the system pick a free one.
    int32_t port = 8080;
    // The largest request body taken, chunked or not; a larger one is answered 413.
    std::size_t mostBodyBytes = std::size_t{16} << 20U;
    // The most memory the analyses may take together; 0 for what the machine leaves free.
    std::size_t memoryBytes = 0;
    // The cores the fills share; 0 for Thread_Count().
    int32_t threads = 0;
    // The seconds a connection may stay idle, take to send a request's header, or stall in
    // its body or in taking its answer.
    int32_t timeoutSeconds = 10;
    // The connections held at once; past them the oldest idle one is closed. 0 for as many
    // as the open-file limit leaves, up to a few thousand.
    int32_t mostConnections = 0;
    // The names besides this machine's own (localhost, its loopback and bound addresses)
    // that a request's Host may give, as when a proxy passes on a lab's name.
    std::vector<std::string> allowedHosts;
};

// Reads the server's arguments into options; gives nothing when it should start, otherwise
// the exit status after writing the help onto out (0) or a usage error onto err (2).
std::optional<int> Parse_Serve_Options(int argc, const char* const* argv, Serve_Options& options,
                                       std::ostream& out, std::ostream& err);

// Serves the page and the fold API as the arguments ask until SIGINT or SIGTERM; says where
// it listens on standard error. Gives the exit status: 0 when ended by a signal, 1 when it
// cannot listen, 2 for a usage error.
int Run_Server(int argc, const char* const* argv);
