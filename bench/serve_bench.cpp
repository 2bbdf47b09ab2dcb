// Requests per second and latency of the server for the tRNA, on a fresh connection per
// request and on kept-alive ones, from one client and from fifteen at once. The server is
// the build's rna_fold_serve, or the program RNA_FOLD_SERVE names (an older build, to pair
// against).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

const std::string trnaBody =
    "{\"sequence\": "
    "\"GGGCCCGUAGCUUAGCUCGGUAGAGCGCUCGGCUCAUAACCGAGUGGUCAGGGGUUCAAAUCCCCUCGGGCCCA\"}";

// One server started for the whole run, ended with it.
class Bench_Server {
  public:
    Bench_Server() {
        const char* named = std::getenv("RNA_FOLD_SERVE");
        const std::string program = named != nullptr ? named : RNA_FOLD_SERVE_BINARY;
        int err[2];
        if (pipe(err) != 0) throw std::runtime_error("no pipe");
        child = fork();
        if (child == 0) {
            dup2(err[1], STDERR_FILENO);
            close(err[0]);
            execl(program.c_str(), program.c_str(), "--serve", "--port", "0", nullptr);
            _exit(127);
        }
        close(err[1]);
        std::string said;
        const std::string mark = "Serving on http://127.0.0.1:";
        char c = 0;
        while (said.find("/\n") == std::string::npos && read(err[0], &c, 1) == 1) said += c;
        close(err[0]);
        const std::size_t at = said.find(mark);
        if (at == std::string::npos) throw std::runtime_error("the server did not start: " + said);
        port = std::stoi(said.substr(at + mark.size()));
    }
    ~Bench_Server() {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
    }
    Bench_Server(const Bench_Server&) = delete;
    Bench_Server& operator=(const Bench_Server&) = delete;

    int port = 0;

  private:
    pid_t child = -1;
};

Bench_Server& Server() {
    static Bench_Server server;
    return server;
}

// Gives a connected socket that sends each write at once, as a browser's does.
int Connect() {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(Server().port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot connect");
    }
    return socket;
}

// Sends one fold of the tRNA and reads its answer whole; gives false when none came.
bool Ask(int socket, bool keepAlive) {
    const std::string request =
        "POST /api/fold HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Content-Type: application/json\r\n" +
        std::string(keepAlive ? "" : "Connection: close\r\n") +
        "Content-Length: " + std::to_string(trnaBody.size()) + "\r\n\r\n" + trnaBody;
    if (send(socket, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        return false;
    }
    std::string got;
    char buffer[16384];
    std::size_t end = std::string::npos;
    std::size_t length = 0;
    for (;;) {
        const ssize_t read = recv(socket, buffer, sizeof buffer, 0);
        if (read <= 0) return false;
        got.append(buffer, static_cast<std::size_t>(read));
        if (end == std::string::npos && (end = got.find("\r\n\r\n")) != std::string::npos) {
            std::string head = got.substr(0, end);
            for (char& ch : head)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            const std::size_t at = head.find("content-length: ");
            if (at == std::string::npos) return false;
            length = std::stoul(head.substr(at + 16));
        }
        if (end != std::string::npos && got.size() >= end + 4 + length) {
            return got.compare(0, 12, "HTTP/1.1 200") == 0;
        }
    }
}

// A new connection for every request, closed after its answer.
void BM_Trna_Fresh_Connection(benchmark::State& state) {
    for (auto _ : state) {
        const int socket = Connect();
        if (!Ask(socket, false)) state.SkipWithError("no answer");
        close(socket);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Trna_Fresh_Connection)->UseRealTime()->Threads(1)->Threads(15);

// Every request on one kept-alive connection of each client, opened anew only when the
// server closes it (an older server did after five requests).
void BM_Trna_Kept_Alive(benchmark::State& state) {
    int socket = Connect();
    int64_t reopened = 0;
    for (auto _ : state) {
        if (Ask(socket, true)) continue;
        close(socket);
        socket = Connect();
        ++reopened;
        if (!Ask(socket, true)) {
            state.SkipWithError("no answer");
            break;
        }
    }
    close(socket);
    state.SetItemsProcessed(state.iterations());
    state.counters["reopened"] = static_cast<double>(reopened);
}
BENCHMARK(BM_Trna_Kept_Alive)->UseRealTime()->Threads(1)->Threads(15);

}  // namespace

BENCHMARK_MAIN();
