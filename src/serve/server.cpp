#include "serve/server.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <functional>
#include <iostream>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "analysis/fold_options.h"
#include "api/fold_answer.h"
#include "api/memory_ledger.h"
#include "serve/page.h"
#include "serve/request_guard.h"
#include "system/machine.h"
#include "system/message_text.h"
#include "system/threads.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Error_Code = boost::system::error_code;

// The most megabytes of memory a server may be given (its cores are at most mostThreads, as
// every front end's); more would only be a typo.
constexpr uint64_t mostMegabytes = uint64_t{1} << 30U;
constexpr int32_t mostTimeoutSeconds = 3600;
constexpr int32_t mostConnectionsAsked = 1'000'000;

// The connections held at once unless asked otherwise, and the open files kept aside from
// them for everything else the server opens.
constexpr std::size_t defaultMostConnections = 4096;
constexpr rlim_t filesKeptAside = 128;

// A kept-alive connection that sends nothing after an answer is closed after this, or after
// the timeout when that is shorter: a browser opens a new one at once when it needs one.
constexpr std::chrono::seconds mostIdle{5};

// The largest header taken (431 past it), and the most a connection buffers ahead of what
// the parser has taken.
constexpr std::uint32_t mostHeaderBytes = 32U << 10U;
constexpr std::size_t mostBufferedBytes = 64U << 10U;

// Bodies up to this size are held without asking the memory ledger; above it a body holds a
// share of the ledger, taken in steps of this size, for as long as it is held.
constexpr std::size_t freeBodyBytes = 64U << 10U;

// What a connection answered before its body was read may still send, and how long the
// server reads it for, so that closing does not reset the answer away.
constexpr std::size_t mostLingerBytes = std::size_t{1} << 20U;
constexpr std::chrono::seconds lingerTime{2};

// The threads that fold, kept however idle, and the most they grow to while all are busy.
constexpr std::size_t leastFoldThreads = 16;
constexpr std::size_t mostFoldThreads = 256;

// The connections the system may hold for the server before it accepts them.
constexpr int listenQueue = 1024;

// How long the server waits after a signal for the answers in hand before it ends anyway.
constexpr std::chrono::seconds stopGrace{3};

// How long the server waits before it accepts again when it has no file to spare.
constexpr std::chrono::milliseconds acceptPause{50};

// Gives a check that a value is a whole number from low to high in decimal digits alone.
CLI::Validator Whole_Number(uint64_t low, uint64_t high) {
    return CLI::Validator(
        [range = Whole_Range{low, high}](const std::string& text) {
            return Whole_Number_In(text, range) ? std::string() : Not_In_Range_Text(text, range);
        },
        "");
}

// Gives the address as it stands in a URL: an IPv6 one in brackets.
std::string Url_Host(const std::string& address) {
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

// Threads that run the folds, so that a long one holds up no connection but its own. It
// starts what threads it can and grows while all are busy; with none at all, each job runs
// where it is given.
class Fold_Workers {
  public:
    explicit Fold_Workers(std::size_t least) {
        const std::lock_guard<std::mutex> lock(guard);
        while (threads.size() < least && Start_Thread()) {
        }
    }
    Fold_Workers(const Fold_Workers&) = delete;
    Fold_Workers& operator=(const Fold_Workers&) = delete;
    ~Fold_Workers() {
        {
            const std::lock_guard<std::mutex> lock(guard);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread& thread : threads) thread.join();
    }

    // Runs job on a thread of the pool, or here when the pool has none.
    void Run(std::function<void()> job) {
        {
            std::unique_lock<std::mutex> lock(guard);
            if (idle <= jobs.size() && threads.size() < mostFoldThreads) Start_Thread();
            if (!threads.empty()) {
                jobs.push_back(std::move(job));
                ++unfinished;
                lock.unlock();
                wake.notify_one();
                return;
            }
        }
        job();
    }

    // Gives true while a job given to the pool has not ended.
    bool Busy() {
        const std::lock_guard<std::mutex> lock(guard);
        return unfinished > 0;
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
            const std::lock_guard<std::mutex> lock(guard);
            --unfinished;
        }
    }

    std::mutex guard;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    std::vector<std::thread> threads;
    std::size_t idle = 0;
    std::size_t unfinished = 0;
    bool stopping = false;
};

class Session;

// Where a connection is: waiting for a request to begin, reading one, or answering it.
enum class Phase { Idle, Reading, Answering };

// Everything the connections of one server share, all used from the one thread that runs
// the I/O, but for the service and the workers.
struct Server_State {
    Server_State(const Serve_Options& options, Fold_Service& service, std::size_t mostConnections)
        : options(options),
          service(service),
          guard(options.address, options.allowedHosts),
          mostConnections(mostConnections),
          workers(std::max(leastFoldThreads, 2 * static_cast<std::size_t>(service.cores))) {}

    // Makes room for one more connection: closes the connection idle the longest, or else
    // the one that has been reading its request the longest. Gives false when every
    // connection is being answered.
    bool Make_Room();

    // Closes every connection that is not being answered; those that are close once they
    // have their answer.
    void Close_Unanswered();

    const Serve_Options& options;
    Fold_Service& service;
    const Request_Guard guard;
    std::size_t mostConnections;
    std::size_t connections = 0;
    // The idle and the reading connections, each in the order they entered that phase.
    std::list<Session*> idle;
    std::list<Session*> reading;
    bool stopping = false;
    Fold_Workers workers;
    // Last, so that the connections its handlers still own go before the lists they are in.
    asio::io_context io{1};
};

// The headers of every response: the page may load nothing from any other host nor be
// framed by one, other sites may not embed what it gives, and no browser may guess another
// type for it.
void Set_Common_Headers(http::fields& fields) {
    fields.set("Content-Security-Policy",
               "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
               "img-src data: blob:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
               "frame-ancestors 'none'");
    fields.set("X-Frame-Options", "DENY");
    fields.set("X-Content-Type-Options", "nosniff");
    fields.set("Cross-Origin-Resource-Policy", "same-origin");
    fields.set("Referrer-Policy", "no-referrer");
    fields.set(http::field::cache_control, "no-store");
}

// One connection, from its accept to its close; owned by the operations in flight on it.
class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(Server_State& server, tcp::socket socket)
        : server(server), stream(std::move(socket)), buffer(mostBufferedBytes) {
        ++server.connections;
        Enter(Phase::Idle);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() {
        Leave();
        Give_Back_Body();
    }

    // Waits for the first request.
    void Start() { Next_Request(); }

    // Closes the connection at once; what is in flight on it ends without a word.
    void Evict() {
        Leave();
        Error_Code ignored;
        beast::get_lowest_layer(stream).socket().close(ignored);
    }

  private:
    // Moves the connection into a phase, out of the one it was in.
    void Enter(Phase next) {
        if (listed) (phase == Phase::Idle ? server.idle : server.reading).erase(place);
        listed = false;
        phase = next;
        if (next != Phase::Answering) {
            std::list<Session*>& list = next == Phase::Idle ? server.idle : server.reading;
            place = list.insert(list.end(), this);
            listed = true;
        }
    }

    // Takes the connection out of the server's count, once.
    void Leave() {
        if (gone) return;
        if (listed) (phase == Phase::Idle ? server.idle : server.reading).erase(place);
        listed = false;
        gone = true;
        --server.connections;
    }

    // Waits for the next request to begin, within the idle limit.
    void Next_Request() {
        if (gone) return;
        if (server.stopping) return Close();
        Enter(Phase::Idle);
        requestStart = Clock::now();
        parser.emplace();
        parser->header_limit(mostHeaderBytes);
        parser->body_limit(server.options.mostBodyBytes);
        if (buffer.size() > 0) return Read_Header();
        const std::chrono::seconds timeout(server.options.timeoutSeconds);
        stream.expires_at(requestStart + (answered > 0 ? std::min(timeout, mostIdle) : timeout));
        stream.async_read_some(buffer.prepare(mostHeaderBytes),
                               [self = shared_from_this()](Error_Code error, std::size_t got) {
                                   if (self->gone) return;
                                   if (error) return self->Close();
                                   self->buffer.commit(got);
                                   self->Read_Header();
                               });
    }

    // Reads the rest of the header, which must come whole within the timeout of the
    // request's start.
    void Read_Header() {
        Enter(Phase::Reading);
        stream.expires_at(requestStart + std::chrono::seconds(server.options.timeoutSeconds));
        http::async_read_header(stream, buffer, *parser,
                                [self = shared_from_this()](Error_Code error, std::size_t) {
                                    if (self->gone) return;
                                    self->On_Header(error);
                                });
    }

    void On_Header(Error_Code error) {
        if (error == http::error::header_limit || error == http::error::buffer_overflow) {
            return Refuse(http::status::request_header_fields_too_large,
                          "the request's header is larger than the " +
                              std::to_string(mostHeaderBytes) + " bytes taken");
        }
        if (error == http::error::body_limit) return Refuse_Too_Large();
        if (error == beast::error::timeout || error == http::error::end_of_stream ||
            error == http::error::partial_message || error == asio::error::eof ||
            error == asio::error::connection_reset || error == asio::error::operation_aborted) {
            return Close();
        }
        if (error) {
            return Refuse(http::status::bad_request,
                          "the request is not HTTP as this server reads it");
        }
        const auto& request = parser->get();
        const auto host = request.find(http::field::host);
        if (host == request.end()) {
            if (request.version() >= 11) {
                return Refuse(http::status::bad_request, "the request names no Host");
            }
        } else if (!server.guard.Host_Is_Allowed(host->value())) {
            return Refuse(http::status::forbidden,
                          "this server does not answer to the name \"" +
                              std::string(host->value()) +
                              "\" (rna_fold --serve --allow-host NAME adds a name)");
        }
        const std::string_view target = request.target();
        const std::string_view path = target.substr(0, target.find('?'));
        const bool hasBody = request.has_content_length() || request.chunked();
        if (path == "/api/fold" && request.method() == http::verb::post) {
            const auto origin = request.find(http::field::origin);
            if (origin != request.end() &&
                (host == request.end() ||
                 !Request_Guard::Origin_Is_Own(origin->value(), host->value()))) {
                return Refuse(http::status::forbidden,
                              "the request comes from a page of another site (" +
                                  std::string(origin->value()) +
                                  "), which may not use this server");
            }
            const auto type = request.find(http::field::content_type);
            if (type == request.end() || !Request_Guard::Is_Json_Type(type->value())) {
                return Refuse(http::status::unsupported_media_type,
                              "the fold API takes a body of type application/json" +
                                  (type == request.end() ? std::string(", and this one has none")
                                                         : ", not " + std::string(type->value())));
            }
            const std::size_t declared = request.has_content_length()
                                             ? static_cast<std::size_t>(*parser->content_length())
                                             : 0;
            if (!Hold_Body(declared)) return Refuse_Short_Of_Memory();
            if (beast::iequals(request[http::field::expect], "100-continue")) return Continue();
            return Read_Body();
        }
        const bool get =
            request.method() == http::verb::get || request.method() == http::verb::head;
        if (path == "/" && get) {
            const std::string_view page = Served_Page();
            return Send(http::status::ok, "text/html; charset=utf-8", std::string(page), hasBody);
        }
        // Nothing of a request without a body is left unread, so its connection may stay.
        return Send(http::status::not_found, "application/json",
                    Error_Body("there is nothing at " + std::string(path)), hasBody);
    }

    // Tells a client that waits for it to send its body.
    void Continue() {
        static constexpr std::string_view goOn = "HTTP/1.1 100 Continue\r\n\r\n";
        stream.expires_after(std::chrono::seconds(server.options.timeoutSeconds));
        asio::async_write(stream, asio::buffer(goOn.data(), goOn.size()),
                          [self = shared_from_this()](Error_Code error, std::size_t) {
                              if (self->gone) return;
                              if (error) return self->Close();
                              self->Read_Body();
                          });
    }

    // Reads the body, each part within the timeout of the one before.
    void Read_Body() {
        if (parser->is_done()) return Fold();
        stream.expires_after(std::chrono::seconds(server.options.timeoutSeconds));
        http::async_read_some(
            stream, buffer, *parser, [self = shared_from_this()](Error_Code error, std::size_t) {
                if (self->gone) return;
                if (error == http::error::body_limit) {
                    return self->Refuse_Too_Large();
                }
                if (error == http::error::buffer_overflow) {
                    return self->Refuse_Short_Of_Memory();
                }
                if (error == beast::error::timeout || error == asio::error::eof ||
                    error == http::error::partial_message ||
                    error == asio::error::connection_reset) {
                    return self->Close();
                }
                if (error) {
                    return self->Refuse(http::status::bad_request,
                                        "the request is not HTTP as this server reads it");
                }
                if (!self->Hold_Body(self->parser->get().body().capacity())) {
                    return self->Refuse_Short_Of_Memory();
                }
                self->Read_Body();
            });
    }

    // Folds the body on a worker and sends its answer from here.
    void Fold() {
        Enter(Phase::Answering);
        auto job = [self = shared_from_this(), body = std::move(parser->get().body())]() mutable {
            Api_Answer answer;
            try {
                answer = Answer_Fold_Request(body, self->server.service);
            } catch (const std::exception& failed) {
                answer = {500, Error_Body(std::string("the request failed: ") + failed.what())};
            }
            body = std::string();
            asio::post(self->server.io, [self, answer = std::move(answer)]() mutable {
                if (self->gone) return;
                self->Give_Back_Body();
                self->Send(static_cast<http::status>(answer.status), "application/json",
                           std::move(answer.body), false);
            });
        };
        server.workers.Run(std::move(job));
    }

    // Answers with a JSON error and closes, the rest of the request unread.
    void Refuse(http::status status, const std::string& message) {
        Send(status, "application/json", Error_Body(message), true);
    }

    void Refuse_Too_Large() {
        Refuse(http::status::payload_too_large, "the request is larger than the " +
                                                    std::to_string(server.options.mostBodyBytes) +
                                                    " bytes taken");
    }

    void Refuse_Short_Of_Memory() {
        Refuse(http::status::service_unavailable,
               "the server holds as many requests as its memory allows: try again soon");
    }

    // Writes an answer to the request read, then waits for the next one or, when the
    // connection closes after it, lingers.
    void Send(http::status status, const char* type, std::string body, bool close) {
        Enter(Phase::Answering);
        const auto& request = parser->get();
        const bool head = request.method() == http::verb::head;
        closeAfter = close || server.stopping || !request.keep_alive();
        response.emplace(status, request.version() == 10 ? 10 : 11);
        Set_Common_Headers(response->base());
        response->set(http::field::content_type, type);
        if (status == http::status::service_unavailable)
            response->set(http::field::retry_after, "1");
        response->body() = std::move(body);
        response->prepare_payload();
        if (head) response->body().clear();
        response->keep_alive(!closeAfter);
        serializer.emplace(*response);
        Write_Some();
    }

    // Writes what the client takes, each part within the timeout of the one before.
    void Write_Some() {
        stream.expires_after(std::chrono::seconds(server.options.timeoutSeconds));
        http::async_write_some(stream, *serializer,
                               [self = shared_from_this()](Error_Code error, std::size_t) {
                                   if (self->gone) return;
                                   if (error) return self->Close();
                                   if (!self->serializer->is_done()) return self->Write_Some();
                                   self->serializer.reset();
                                   self->response.reset();
                                   if (self->closeAfter) return self->Linger();
                                   ++self->answered;
                                   self->Next_Request();
                               });
    }

    // Stops sending, and reads for a while what the client may still send, so that closing
    // with it unread does not reset the answer away before the client has it.
    void Linger() {
        Error_Code ignored;
        beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream.expires_after(lingerTime);
        Drain();
    }

    void Drain() {
        buffer.consume(buffer.size());
        stream.async_read_some(buffer.prepare(mostBufferedBytes),
                               [self = shared_from_this()](Error_Code error, std::size_t got) {
                                   if (self->gone) return;
                                   self->lingered += got;
                                   if (error || self->lingered > mostLingerBytes) {
                                       return self->Close();
                                   }
                                   self->Drain();
                               });
    }

    void Close() {
        Leave();
        Error_Code ignored;
        beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(stream).socket().close(ignored);
        Give_Back_Body();
    }

    // Holds a body of bytes: free below freeBodyBytes, else a share of the memory ledger.
    // Gives false when the ledger has too little left.
    bool Hold_Body(std::size_t bytes) {
        if (bytes <= freeBodyBytes || bytes <= bodyShare) return true;
        const std::size_t wanted = (bytes / freeBodyBytes + 1) * freeBodyBytes;
        if (!server.service.memory.Take(wanted - bodyShare)) return false;
        bodyShare = wanted;
        return true;
    }

    void Give_Back_Body() {
        if (bodyShare > 0) server.service.memory.Give_Back(bodyShare);
        bodyShare = 0;
    }

    Server_State& server;
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::string_body>> parser;
    std::optional<http::response<http::string_body>> response;
    std::optional<http::response_serializer<http::string_body>> serializer;
    Clock::time_point requestStart;
    std::size_t bodyShare = 0;
    std::size_t lingered = 0;
    // The requests answered on this connection, which is kept alive after each.
    std::size_t answered = 0;
    bool closeAfter = false;
    Phase phase = Phase::Idle;
    std::list<Session*>::iterator place;
    bool listed = false;
    bool gone = false;
};

bool Server_State::Make_Room() {
    for (std::list<Session*>* list : {&idle, &reading}) {
        if (!list->empty()) {
            list->front()->Evict();
            return true;
        }
    }
    return false;
}

void Server_State::Close_Unanswered() {
    while (Make_Room()) {
    }
}

// Gives an accepted connection that cannot be held a 503, as far as its socket takes it at
// once, and closes it.
void Turn_Away(tcp::socket& socket) {
    static const std::string busy = [] {
        const std::string body =
            Error_Body("the server holds as many connections as it may: try again soon");
        return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
               "Retry-After: 1\r\nConnection: close\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    }();
    ::send(socket.native_handle(), busy.data(), busy.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    Error_Code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

// Accepts connections for as long as the acceptor is open.
class Acceptor {
  public:
    Acceptor(Server_State& server, tcp::acceptor& acceptor)
        : server(server), acceptor(acceptor), pause(server.io) {}

    void Accept() {
        acceptor.async_accept([this](Error_Code error, tcp::socket socket) {
            if (error == asio::error::operation_aborted || !acceptor.is_open()) return;
            if (error) {
                if (error != asio::error::no_descriptors && error != asio::error::no_buffer_space &&
                    error != asio::error::no_memory && error.value() != ENFILE) {
                    return Accept();
                }
                // Out of files (or of buffers): a connection idle the longest gives its file
                // back, and the server tries again in a moment rather than at once.
                server.Make_Room();
                pause.expires_after(acceptPause);
                pause.async_wait([this](Error_Code waited) {
                    if (!waited) Accept();
                });
                return;
            }
            Error_Code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            if (server.connections >= server.mostConnections && !server.Make_Room()) {
                Turn_Away(socket);
            } else {
                try {
                    std::make_shared<Session>(server, std::move(socket))->Start();
                } catch (const std::bad_alloc&) {
                    Turn_Away(socket);
                }
            }
            Accept();
        });
    }

  private:
    Server_State& server;
    tcp::acceptor& acceptor;
    asio::steady_timer pause;
};

// Raises the limit of open files as far as the system lets this process, and gives how
// many connections fit in it beside the files kept aside.
std::size_t Connections_That_Fit() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) return defaultMostConnections;
    if (files.rlim_cur < files.rlim_max) {
        rlimit raised = files;
        raised.rlim_cur = std::min<rlim_t>(files.rlim_max, 1U << 20U);
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) files = raised;
    }
    if (files.rlim_cur == RLIM_INFINITY) return std::numeric_limits<std::size_t>::max();
    return files.rlim_cur > 2 * filesKeptAside
               ? static_cast<std::size_t>(files.rlim_cur - filesKeptAside)
               : static_cast<std::size_t>(std::max<rlim_t>(files.rlim_cur / 2, 1));
}

// Gives the words of a failure to listen.
std::string Listen_Failure(const Error_Code& error) {
    if (error.category() == boost::system::system_category() &&
        (error.value() == EADDRINUSE || error.value() == EACCES ||
         error.value() == EADDRNOTAVAIL)) {
        return std::strerror(error.value());
    }
    return "no such address here";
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
    app.add_option("--allow-host", options.allowedHosts,
                   "Also answer requests that name this host, as a proxy in front passes them "
                   "on (repeatable; localhost and the bound address always)")
        ->option_text("NAME")
        ->allow_extra_args(false)
        ->take_all();
    uint64_t mostBody = options.mostBodyBytes;
    app.add_option("--max-body", mostBody,
                   "Largest request body in bytes, chunked or not (default 16777216)")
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
                   "Seconds a connection may stay idle (5 at most once kept alive), take to "
                   "send a header, or stall in a body or an answer (default 10)")
        ->check(Whole_Number(1, mostTimeoutSeconds))
        ->option_text("S");
    app.add_option("--connections", options.mostConnections,
                   "Connections held at once; past them the oldest idle one is closed (default "
                   "4096, fewer when the open-file limit is lower)")
        ->check(Whole_Number(1, mostConnectionsAsked))
        ->option_text("N");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help() << '\n';
        return 0;
    } catch (const CLI::ParseError& error) {
        err << "rna_fold: " << Escape_Control_Characters(error.what())
            << " (rna_fold --serve --help shows the usage)\n";
        return 2;
    }
    if (options.address.empty()) {
        err << "rna_fold: --bind needs an address (rna_fold --serve --help shows the usage)\n";
        return 2;
    }
    for (const std::string& name : options.allowedHosts) {
        if (name.empty() || name.find_first_of(" \t/@") != std::string::npos) {
            err << "rna_fold: --allow-host needs a host name, without a scheme or a path "
                   "(rna_fold --serve --help shows the usage)\n";
            return 2;
        }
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
    std::signal(SIGPIPE, SIG_IGN);
    const std::size_t fit = Connections_That_Fit();
    const std::size_t mostConnections =
        std::min(options.mostConnections > 0 ? static_cast<std::size_t>(options.mostConnections)
                                             : defaultMostConnections,
                 fit);

    const std::size_t memoryLimit =
        options.memoryBytes > 0 ? options.memoryBytes : std::numeric_limits<std::size_t>::max();
    Memory_Ledger ledger(memoryLimit, [] { return Available_Memory_Bytes(); });
    Fold_Service service{ledger, options.threads > 0 ? options.threads : Thread_Count()};
    Server_State server(options, service, mostConnections);

    // Only SO_REUSEADDR, which lets a restart take the port at once: SO_REUSEPORT would let a
    // second server share a port in use.
    tcp::acceptor listening(server.io);
    Error_Code error;
    tcp::resolver resolver(server.io);
    const auto found =
        resolver.resolve(options.address, std::to_string(options.port),
                         tcp::resolver::passive | tcp::resolver::numeric_service, error);
    if (!error) {
        error = asio::error::host_not_found;
        for (const auto& entry : found) {
            Error_Code tried;
            listening.open(entry.endpoint().protocol(), tried);
            if (!tried) listening.set_option(tcp::acceptor::reuse_address(true), tried);
            if (!tried) listening.bind(entry.endpoint(), tried);
            if (!tried) listening.listen(listenQueue, tried);
            error = tried;
            if (!tried) break;
            Error_Code ignored;
            listening.close(ignored);
        }
    }
    if (error) {
        std::cerr << "rna_fold: cannot listen on "
                  << Escape_Control_Characters(Url_Host(options.address)) << ':' << options.port
                  << ": " << Listen_Failure(error) << '\n';
        return 1;
    }
    // A signal stops the accepting and closes what is not being answered; the answers in
    // hand get their grace, then the server ends. Taken before the server says it listens,
    // so that a signal sent as soon as it does ends it the same way.
    asio::signal_set ending(server.io, SIGINT, SIGTERM);
    asio::steady_timer grace(server.io);
    std::function<void()> wait_for_answers;
    ending.async_wait([&](Error_Code waited, int) {
        if (waited) return;
        server.stopping = true;
        Error_Code ignored;
        listening.close(ignored);
        server.Close_Unanswered();
        const auto deadline = Clock::now() + stopGrace;
        wait_for_answers = [&, deadline] {
            if (server.connections == 0 || Clock::now() >= deadline) return server.io.stop();
            grace.expires_after(std::chrono::milliseconds(20));
            grace.async_wait([&](Error_Code) { wait_for_answers(); });
        };
        wait_for_answers();
    });
    Acceptor acceptor(server, listening);
    acceptor.Accept();
    const int port = listening.local_endpoint(error).port();
    std::cerr << "Serving on http://" << Url_Host(options.address) << ':' << port << "/"
              << std::endl;

    // A handler that throws (a body that cannot be had, say) loses its connection alone.
    for (;;) {
        try {
            server.io.run();
            break;
        } catch (const std::exception&) {
        }
    }
    // A fold still under way writes nothing but its answer, so ending without it leaves
    // nothing behind.
    if (server.workers.Busy()) {
        std::cerr.flush();
        _exit(0);
    }
    return 0;
}
