#include "serve/server.h"

#include <httplib.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <iostream>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "api/fold_answer.h"
#include "api/memory_ledger.h"
#include "serve/page.h"
#include "system/machine.h"
#include "system/threads.h"

namespace {

// The most cores, and megabytes of memory, a server may be given; more would only be a typo.
constexpr int32_t mostThreads = 1024;
constexpr uint64_t mostMegabytes = uint64_t{1} << 30U;
constexpr int32_t mostTimeoutSeconds = 3600;

// The threads kept for connections, whatever the cores, and the most they grow to while idle
// and slow connections each hold one until they time out.
constexpr std::size_t leastConnectionThreads = 16;
constexpr std::size_t mostConnectionThreads = 512;

// The connections the system may hold for the server before it accepts them.
constexpr int listenQueue = 1024;

// How long the server waits after a signal for the requests in hand before it ends anyway.
constexpr auto stopGrace = std::chrono::seconds(3);

// A pool of threads for the connections that grows, up to most, whenever every thread is
// busy, so that a connection stalled in its request holds up its own thread alone.
class Growing_Pool : public httplib::TaskQueue {
  public:
    Growing_Pool(std::size_t least, std::size_t most) : most(most) {
        const std::lock_guard<std::mutex> lock(guard);
        while (threads.size() < least && Start_Thread()) {
        }
    }
    Growing_Pool(const Growing_Pool&) = delete;
    Growing_Pool& operator=(const Growing_Pool&) = delete;
    ~Growing_Pool() override = default;

    void enqueue(std::function<void()> job) override {
        {
            const std::lock_guard<std::mutex> lock(guard);
            jobs.push_back(std::move(job));
            if (idle < jobs.size() && threads.size() < most) Start_Thread();
        }
        wake.notify_one();
    }

    void shutdown() override {
        {
            const std::lock_guard<std::mutex> lock(guard);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread& thread : threads) thread.join();
    }

  private:
    // Starts one more thread; needs the guard held. Gives false when none can be started,
    // which leaves the jobs to the threads there are.
    bool Start_Thread() {
        try {
            threads.emplace_back([this] { Work(); });
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

    void Work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(guard);
                ++idle;
                wake.wait(lock, [this] { return stopping || !jobs.empty(); });
                --idle;
                if (jobs.empty()) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }

    std::size_t most;
    std::mutex guard;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    std::vector<std::thread> threads;
    std::size_t idle = 0;
    bool stopping = false;
};

// Gives a check that a value is a whole number from low to high in decimal digits alone.
CLI::Validator Whole_Number(uint64_t low, uint64_t high) {
    return CLI::Validator(
        [low, high](const std::string& text) {
            uint64_t value = 0;
            const char* end = text.data() + text.size();
            const auto [at, error] = std::from_chars(text.data(), end, value);
            const bool digits =
                !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
            if (digits && error == std::errc() && at == end && value >= low && value <= high) {
                return std::string();
            }
            return text + " is not a whole number from " + std::to_string(low) + " to " +
                   std::to_string(high);
        },
        "");
}

// Gives the address as it stands in a URL: an IPv6 one in brackets.
std::string Url_Host(const std::string& address) {
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

// Sets the JSON answer of the API onto a response.
void Set_Json(httplib::Response& response, int status, const std::string& body) {
    response.status = status;
    response.set_content(body, "application/json");
}

// The headers of every response: the page may load nothing from any other host, and no
// browser may guess another type for what it is given.
httplib::Headers Default_Headers() {
    return {{"Content-Security-Policy",
             "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
             "img-src data: blob:; connect-src 'self'; base-uri 'none'; form-action 'none'"},
            {"X-Content-Type-Options", "nosniff"},
            {"Cache-Control", "no-store"}};
}

// Gives the words for an error status that has no body of its own yet.
std::string Status_Message(const httplib::Request& request, int status,
                           const Serve_Options& options) {
    switch (status) {
        case 404:
            return "there is nothing at " + request.path;
        case 413:
            return "the request is larger than the " + std::to_string(options.mostBodyBytes) +
                   " bytes taken";
        case 400:
            return "the request is not HTTP as this server reads it";
        default:
            return "the request could not be served (status " + std::to_string(status) + ")";
    }
}

}  // namespace

std::optional<int> Parse_Serve_Options(int argc, const char* const* argv, Serve_Options& options,
                                       std::ostream& out, std::ostream& err) {
    CLI::App app("Serves a page that folds pasted sequences, and its JSON API.",
                 "rna_fold --serve");
    app.get_formatter()->column_width(24);
    bool serve = false;
    app.add_flag("--serve", serve, "Serve the page and the API instead of folding files");
    app.add_option("--port", options.port, "Port to listen on (default 8080; 0 picks a free one)")
        ->check(Whole_Number(0, 65535))
        ->option_text("N");
    app.add_option("--bind", options.address,
                   "Address to listen on (default 127.0.0.1, this machine alone)")
        ->option_text("ADDR");
    uint64_t mostBody = options.mostBodyBytes;
    app.add_option("--max-body", mostBody, "Largest request body in bytes (default 16777216)")
        ->check(Whole_Number(1, std::numeric_limits<uint32_t>::max()))
        ->option_text("BYTES");
    uint64_t megabytes = 0;
    app.add_option("--memory", megabytes,
                   "Most memory the analyses take together (default what the machine leaves)")
        ->check(Whole_Number(1, mostMegabytes))
        ->option_text("MB");
    app.add_option("-j,--threads", options.threads,
                   "Cores the analyses share (default RNA_FOLD_THREADS, else all usable)")
        ->check(Whole_Number(1, mostThreads))
        ->option_text("N");
    app.add_option("--timeout", options.timeoutSeconds,
                   "Seconds a connection may stay idle or stall in a request (default 10)")
        ->check(Whole_Number(1, mostTimeoutSeconds))
        ->option_text("S");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help() << '\n';
        return 0;
    } catch (const CLI::ParseError& error) {
        err << "rna_fold: " << error.what() << " (rna_fold --serve --help shows the usage)\n";
        return 2;
    }
    if (options.address.empty()) {
        err << "rna_fold: --bind needs an address (rna_fold --serve --help shows the usage)\n";
        return 2;
    }
    options.mostBodyBytes = mostBody;
    options.memoryBytes = megabytes << 20U;
    return std::nullopt;
}

int Run_Server(int argc, const char* const* argv) {
    Serve_Options options;
    if (const auto status = Parse_Serve_Options(argc, argv, options, std::cout, std::cerr)) {
        return *status;
    }
    // The signals that end the server are taken by one thread of its own, which every thread
    // started from here leaves them to.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const std::size_t memoryLimit =
        options.memoryBytes > 0 ? options.memoryBytes : std::numeric_limits<std::size_t>::max();
    Memory_Ledger ledger(memoryLimit, [] { return Available_Memory_Bytes(); });
    Fold_Service service{ledger, options.threads > 0 ? options.threads : Thread_Count()};

    httplib::Server server;
    const std::size_t connections =
        std::max(leastConnectionThreads, 2 * static_cast<std::size_t>(service.cores));
    server.new_task_queue = [connections] {
        return new Growing_Pool(connections, mostConnectionThreads);
    };
    server.set_read_timeout(options.timeoutSeconds);
    server.set_write_timeout(options.timeoutSeconds);
    server.set_keep_alive_timeout(options.timeoutSeconds);
    server.set_payload_max_length(options.mostBodyBytes);
    server.set_default_headers(Default_Headers());
    // Only SO_REUSEADDR, which lets a restart take the port at once: the library's default
    // also sets SO_REUSEPORT, under which a second server would share a port in use.
    int listening = -1;
    server.set_socket_options([&listening](int socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listening = socket;
    });

    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        const std::string_view page = Served_Page();
        response.set_content(page.data(), page.size(), "text/html; charset=utf-8");
    });
    // The body is taken through a reader of its own, so that every type of content is read
    // as JSON alike, within the one limit on its size.
    server.Post("/api/fold", [&service](const httplib::Request&, httplib::Response& response,
                                        const httplib::ContentReader& reader) {
        std::string body;
        const bool read = reader([&body](const char* data, std::size_t size) {
            body.append(data, size);
            return true;
        });
        if (!read) {
            if (response.status < 400) response.status = 400;
            return;
        }
        const Api_Answer answer = Answer_Fold_Request(body, service);
        Set_Json(response, answer.status, answer.body);
    });
    const httplib::Server::HandlerWithResponse onError = [&options](const httplib::Request& request,
                                                                    httplib::Response& response) {
        if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        Set_Json(response, response.status,
                 Error_Body(Status_Message(request, response.status, options)));
        return httplib::Server::HandlerResponse::Handled;
    };
    server.set_error_handler(onError);
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, const std::exception_ptr& thrown) {
            std::string what = "unknown";
            try {
                if (thrown) std::rethrow_exception(thrown);
            } catch (const std::exception& failed) {
                what = failed.what();
            } catch (...) {
            }
            Set_Json(response, 500, Error_Body("the request failed: " + what));
        });

    errno = 0;
    int port = options.port;
    const bool bound = port == 0 ? (port = server.bind_to_any_port(options.address)) > 0
                                 : server.bind_to_port(options.address, port);
    if (!bound) {
        const int error = errno;
        std::cerr << "rna_fold: cannot listen on " << Url_Host(options.address) << ':'
                  << options.port << ": "
                  << (error == EADDRINUSE || error == EACCES || error == EADDRNOTAVAIL
                          ? std::strerror(error)
                          : "no such address here")
                  << '\n';
        return 1;
    }
    // The library listens with a queue of 5 connections, which a burst of clients overflows
    // into retries and resets; the system's own limit caps the longer queue.
    if (listening >= 0) listen(listening, listenQueue);
    std::cerr << "Serving on http://" << Url_Host(options.address) << ':' << port << "/"
              << std::endl;

    std::atomic<bool> done{false};
    std::thread stopper([&server, &done, &ending] {
        // Waits for a signal, or for the server to end of itself, looking now and then.
        constexpr timespec tick{0, 100'000'000};
        while (!done && sigtimedwait(&ending, nullptr, &tick) < 0) {
        }
        if (done) return;
        server.stop();
        const auto deadline = std::chrono::steady_clock::now() + stopGrace;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Requests still in hand write nothing but their answers, so ending without them
        // leaves nothing behind.
        if (!done) _exit(0);
    });
    const bool listened = server.listen_after_bind();
    done = true;
    stopper.join();
    return listened ? 0 : 1;
}
