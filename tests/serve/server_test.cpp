#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "fill_hold.h"
#include "reference.h"
#include "sanitizers.h"
#include "server_harness.h"

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Bounds that only end a failing test: far beyond what any loaded machine takes.
constexpr auto answerBound = std::chrono::seconds(60);
constexpr auto closeBound = std::chrono::seconds(30);

const std::string trna =
    "GGGCCCGUAGCUUAGCUCGGUAGAGCGCUCGGCUCAUAACCGAGUGGUCAGGGGUUCAAAUCCCCUCGGGCCCA";
const std::string trnaBody = Json{{"sequence", trna}}.dump();

// What the server sent back on one connection.
struct Raw_Answer {
    int status = 0;
    std::string head;
    std::string body;
};

// A connection to the server on a socket the test holds, written and read as bytes.
class Raw_Client {
  public:
    explicit Raw_Client(const Running_Server& server) : socket(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(server.Port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(socket);
            socket = -1;
        }
        // A send the server never takes ends the test rather than hanging it.
        const timeval bound{static_cast<time_t>(closeBound.count()), 0};
        setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    }
    ~Raw_Client() {
        if (socket >= 0) close(socket);
    }
    Raw_Client(const Raw_Client&) = delete;
    Raw_Client& operator=(const Raw_Client&) = delete;

    bool Connected() const { return socket >= 0; }

    // Gives true when all of bytes went out.
    bool Send(const std::string& bytes) const {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t put =
                send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (put <= 0) return false;
            sent += static_cast<std::size_t>(put);
        }
        return true;
    }

    // Reads one answer, its body by Content-Length; status 0 when none came whole within
    // the bound.
    Raw_Answer Read_Answer() {
        Raw_Answer answer;
        const auto deadline = Clock::now() + answerBound;
        std::size_t headEnd = std::string::npos;
        std::size_t length = 0;
        while (Clock::now() < deadline) {
            if (headEnd == std::string::npos) {
                headEnd = got.find("\r\n\r\n");
                if (headEnd != std::string::npos) {
                    answer.head = got.substr(0, headEnd + 2);
                    answer.status = std::stoi(got.substr(9, 3));
                    length = Content_Length(answer.head);
                }
            }
            if (headEnd != std::string::npos && got.size() >= headEnd + 4 + length) {
                answer.body = got.substr(headEnd + 4, length);
                got.erase(0, headEnd + 4 + length);
                return answer;
            }
            if (!Receive(deadline)) break;
        }
        return {};
    }

    // Gives true once the server closed the connection before the deadline.
    bool Closed_By(Clock::time_point deadline) {
        while (Clock::now() < deadline) {
            pollfd ready{socket, POLLIN, 0};
            if (poll(&ready, 1, 50) > 0) {
                char buffer[4096];
                const ssize_t read = recv(socket, buffer, sizeof buffer, 0);
                if (read <= 0) return true;
            }
        }
        return false;
    }

    // Gives true while the server has neither closed the connection nor sent anything.
    bool Still_Open() const {
        pollfd ready{socket, POLLIN, 0};
        return poll(&ready, 1, 0) == 0;
    }

  private:
    static std::size_t Content_Length(const std::string& head) {
        const std::string mark = "\r\ncontent-length: ";
        std::string lower = head;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::size_t at = lower.find(mark);
        return at == std::string::npos ? 0 : std::stoul(head.substr(at + mark.size()));
    }

    bool Receive(Clock::time_point deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd ready{socket, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))) <= 0)
            return false;
        char buffer[65536];
        const ssize_t read = recv(socket, buffer, sizeof buffer, 0);
        if (read <= 0) return false;
        got.append(buffer, static_cast<std::size_t>(read));
        return true;
    }

    int socket;
    std::string got;
};

// Gives a POST of the fold API with the extra header lines (each ending in CRLF) and body.
std::string Fold_Post(const std::string& host, const std::string& lines, const std::string& body) {
    return "POST /api/fold HTTP/1.1\r\nHost: " + host + "\r\n" + lines +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Gives the answer to one request sent whole on a connection of its own.
Raw_Answer Exchange(const Running_Server& server, const std::string& request) {
    Raw_Client client(server);
    if (!client.Connected() || !client.Send(request)) return {};
    return client.Read_Answer();
}

// Gives the peak resident memory of a process in kB, 0 when it cannot be read.
std::size_t Peak_Memory_Kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string word;
    while (status >> word) {
        if (word == "VmHWM:") {
            std::size_t kb = 0;
            status >> kb;
            return kb;
        }
    }
    return 0;
}

// Lets this test hold many connections at once, as far as the system allows.
void Raise_Open_File_Limit() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

// Requests whose Host is not a name of this server, or that post from another site's page,
// are refused before anything else is read; the machine's own names and pages are served,
// and no answer opens the API to other sites or lets them frame the page.
TEST(Serve_Guard, RefusesOtherSitesNamesAndPagesAndServesThisMachinesOwn) {
    Running_Server server;
    ASSERT_TRUE(server.Wait_Until_Listening()) << server.Standard_Error();
    const std::string port = std::to_string(server.Port());
    const std::string json = "Content-Type: application/json\r\n";
    struct Case {
        std::string name;
        std::string request;
        int status;
    };
    const std::vector<Case> cases = {
        {"page by 127.0.0.1", "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n", 200},
        {"page by localhost", "GET / HTTP/1.1\r\nHost: localhost:" + port + "\r\n\r\n", 200},
        {"page by LocalHost.", "GET / HTTP/1.1\r\nHost: LocalHost.:" + port + "\r\n\r\n", 200},
        {"page by [::1]", "GET / HTTP/1.1\r\nHost: [::1]:" + port + "\r\n\r\n", 200},
        {"page by HTTP/1.0 without Host", "GET / HTTP/1.0\r\n\r\n", 200},
        {"page by a rebound name", "GET / HTTP/1.1\r\nHost: attacker.example:" + port + "\r\n\r\n",
         403},
        {"page by a name ending in localhost",
         "GET / HTTP/1.1\r\nHost: localhost.attacker.example\r\n\r\n", 403},
        {"page by another address", "GET / HTTP/1.1\r\nHost: 10.1.2.3:" + port + "\r\n\r\n", 403},
        {"page by HTTP/1.1 without Host", "GET / HTTP/1.1\r\n\r\n", 400},
        {"page by a Host with a user", "GET / HTTP/1.1\r\nHost: me@127.0.0.1\r\n\r\n", 403},
        {"fold without Origin", Fold_Post("127.0.0.1:" + port, json, trnaBody), 200},
        {"fold from the page's own origin",
         Fold_Post("127.0.0.1:" + port, json + "Origin: http://127.0.0.1:" + port + "\r\n",
                   trnaBody),
         200},
        {"fold by a rebound name",
         Fold_Post("attacker.example:" + port,
                   json + "Origin: http://attacker.example:" + port + "\r\n", trnaBody),
         403},
        {"fold from another site",
         Fold_Post("127.0.0.1:" + port, json + "Origin: http://attacker.example\r\n", trnaBody),
         403},
        {"fold from another port of this machine",
         Fold_Post("127.0.0.1:" + port, json + "Origin: http://127.0.0.1:1\r\n", trnaBody), 403},
        {"fold from this machine by another name",
         Fold_Post("127.0.0.1:" + port, json + "Origin: http://localhost:" + port + "\r\n",
                   trnaBody),
         403},
        {"fold from a sandboxed page",
         Fold_Post("127.0.0.1:" + port, json + "Origin: null\r\n", trnaBody), 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Raw_Answer answer = Exchange(server, c.request);
        EXPECT_EQ(answer.status, c.status) << answer.head << answer.body;
        std::string head = answer.head;
        for (char& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(head.find("access-control-"), std::string::npos) << answer.head;
        EXPECT_NE(head.find("x-frame-options: deny\r\n"), std::string::npos) << answer.head;
        EXPECT_NE(head.find("frame-ancestors 'none'"), std::string::npos) << answer.head;
        if (c.status != 200) {
            EXPECT_TRUE(Json::parse(answer.body, nullptr, false).contains("error")) << answer.body;
        }
    }
    // The page itself asks the API with the page's own name and origin.
    EXPECT_EQ(
        Exchange(server, Fold_Post("localhost:" + port,
                                   json + "Origin: http://localhost:" + port + "\r\n", trnaBody))
            .status,
        200);
}

// Names given with --allow-host are served, as a proxy in front of the server passes them
// on, with the pages they name; others still are not.
TEST(Serve_Guard, ServesTheNamesGivenWithAllowHost) {
    Running_Server server({"--allow-host", "lab.example", "--allow-host", "Fold.Lab.Example"});
    ASSERT_TRUE(server.Wait_Until_Listening()) << server.Standard_Error();
    const std::string json = "Content-Type: application/json\r\n";
    const struct {
        std::string host;
        std::string origin;
        int status;
    } cases[] = {
        {"lab.example", "https://lab.example", 200},
        {"lab.example:8443", "https://lab.example:8443", 200},
        {"fold.lab.example", "http://fold.lab.example", 200},
        {"lab.example", "https://attacker.example", 403},
        {"other.example", "https://other.example", 403},
        {"127.0.0.1:" + std::to_string(server.Port()), "", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host + " from " + c.origin);
        const std::string origin = c.origin.empty() ? "" : "Origin: " + c.origin + "\r\n";
        EXPECT_EQ(Exchange(server, Fold_Post(c.host, json + origin, trnaBody)).status, c.status);
    }
    std::string err;
    const int status = Run_Once({"--serve", "--allow-host", "https://lab.example/"}, err);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(err.find("--allow-host"), std::string::npos) << err;
}

// The fold API reads JSON bodies alone, so that no form of another site (text/plain,
// url-encoded, multipart) can post to it without a script.
TEST(Serve_Guard, TakesJsonBodiesAlone) {
    Running_Server server;
    ASSERT_TRUE(server.Wait_Until_Listening()) << server.Standard_Error();
    const struct {
        std::string lines;
        int status;
    } cases[] = {
        {"Content-Type: application/json\r\n", 200},
        {"Content-Type: Application/JSON; charset=utf-8\r\n", 200},
        {"Content-Type: text/plain\r\n", 415},
        {"Content-Type: text/plain; charset=application/json\r\n", 415},
        {"Content-Type: application/x-www-form-urlencoded\r\n", 415},
        {"Content-Type: multipart/form-data; boundary=x\r\n", 415},
        {"Content-Type: application/jsonx\r\n", 415},
        {"", 415},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        const Raw_Answer answer = Exchange(server, Fold_Post("127.0.0.1", c.lines, trnaBody));
        EXPECT_EQ(answer.status, c.status) << answer.body;
        if (c.status == 415) {
            EXPECT_NE(answer.body.find("application/json"), std::string::npos) << answer.body;
        }
    }
}

// Gives a chunked POST of the fold API whose body is the text, in chunks of the size.
std::string Chunked_Post(const std::string& text, std::size_t chunk) {
    std::string request =
        "POST /api/fold HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Transfer-Encoding: chunked\r\n\r\n";
    for (std::size_t at = 0; at < text.size(); at += chunk) {
        const std::string part = text.substr(at, chunk);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        request += size + part + "\r\n";
    }
    return request + "0\r\n\r\n";
}

// Gives a request body of exactly the bytes that folds the tRNA.
std::string Body_Of_Size(std::size_t bytes) {
    std::string body = trnaBody;
    body.insert(body.size() - 1, bytes - body.size(), ' ');
    return body;
}

// A chunked body is held to --max-body as one with a length is: one byte over is 413, and
// one far over is refused long before it is held, the server's memory staying small.
TEST(Serve_Bodies, RefusesChunkedBodiesPastTheLimitBeforeHoldingThem) {
    Running_Server server({"--max-body", "1000"});
    ASSERT_TRUE(server.Wait_Until_Listening()) << server.Standard_Error();
    for (const std::size_t chunk : {7, 1000}) {
        SCOPED_TRACE("chunks of " + std::to_string(chunk));
        EXPECT_EQ(Exchange(server, Chunked_Post(Body_Of_Size(1000), chunk)).status, 200);
        const Raw_Answer over = Exchange(server, Chunked_Post(Body_Of_Size(1001), chunk));
        EXPECT_EQ(over.status, 413) << over.body;
        EXPECT_NE(over.body.find("1000 bytes"), std::string::npos) << over.body;
    }
    const std::size_t before = Peak_Memory_Kb(server.Pid());
    ASSERT_GT(before, 0u);
    {
        // 200 MiB in chunks of 1 MiB, sent until the server stops taking them.
        Raw_Client client(server);
        ASSERT_TRUE(client.Connected());
        std::string head =
            "POST /api/fold HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            "Transfer-Encoding: chunked\r\n\r\n";
        ASSERT_TRUE(client.Send(head));
        const std::string chunk = "100000\r\n" + std::string(std::size_t{1} << 20U, ' ') + "\r\n";
        for (int k = 0; k < 200 && client.Send(chunk); ++k) {
        }
        EXPECT_TRUE(client.Closed_By(Clock::now() + closeBound));
    }
    EXPECT_LT(Peak_Memory_Kb(server.Pid()), before + 16 * 1024);
    EXPECT_EQ(
        Exchange(server, Fold_Post("127.0.0.1", "Content-Type: application/json\r\n", trnaBody))
            .status,
        200);
}

// A thousand connections that dribble their headers, stall in their bodies or stay silent,
// all held open, never keep a normal request from its answer.
TEST(Serve_Slow_Clients, AThousandSlowConnectionsNeverHoldUpANormalRequest) {
    Raise_Open_File_Limit();
    Running_Server server({"--timeout", "3600", "-j", "1"});
    ASSERT_TRUE(server.Wait_Until_Listening()) << server.Standard_Error();
    constexpr int slow = 1000;
    std::vector<std::unique_ptr<Raw_Client>> dribbling;
    std::vector<std::unique_ptr<Raw_Client>> others;
    for (int k = 0; k < slow; ++k) {
        auto client = std::make_unique<Raw_Client>(server);
        ASSERT_TRUE(client->Connected()) << k;
        if (k % 3 == 0) {
            ASSERT_TRUE(client->Send("POST /api/fold HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
            dribbling.push_back(std::move(client));
        } else {
            if (k % 3 == 1) {
                ASSERT_TRUE(client->Send(
                    Fold_Post("127.0.0.1", "Content-Type: application/json\r\n", trnaBody)
                        .substr(0, 120)));
            }
            others.push_back(std::move(client));
        }
    }
    for (int request = 0; request < 3; ++request) {
        SCOPED_TRACE(request);
        // The test dribbles a byte to each header while the request waits for its answer.
        std::atomic<bool> answered{false};
        int status = 0;
        std::thread normal([&] {
            status = Exchange(server, Fold_Post("127.0.0.1", "Content-Type: application/json\r\n",
                                                trnaBody))
                         .status;
            answered = true;
        });
        const auto deadline = Clock::now() + answerBound;
        while (!answered && Clock::now() < deadline) {
            for (const auto& client : dribbling) client->Send("a");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        normal.join();
        ASSERT_EQ(status, 200);
    }
    for (const auto& client : dribbling) EXPECT_TRUE(client->Still_Open());
    for (const auto& client : others) EXPECT_TRUE(client->Still_Open());
}

// With --timeout 1 a connection is closed once it stalls in a body, in a request line, in a
// header dribbled byte by byte, or idles before or after a request.
TEST(Serve_Timeout, ClosesStalledDribbledAndIdleConnectionsWithinTheTimeout) {
    Running_Server server({"--timeout", "1"});
    ASSERT_TRUE(server.Wait_Until_Listening()) << server.Standard_Error();
    const std::string json = "Content-Type: application/json\r\n";
    const std::string post = Fold_Post("127.0.0.1", json, trnaBody);
    Raw_Client stalledBody(server);
    Raw_Client stalledLine(server);
    Raw_Client silent(server);
    Raw_Client keptAlive(server);
    Raw_Client dribbled(server);
    ASSERT_TRUE(stalledBody.Send(post.substr(0, post.size() - 10)));
    ASSERT_TRUE(stalledLine.Send("GET / HT"));
    ASSERT_TRUE(keptAlive.Send(post));
    EXPECT_EQ(keptAlive.Read_Answer().status, 200);
    ASSERT_TRUE(dribbled.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
    // The header is dribbled faster than the timeout, so that only its deadline as a whole
    // closes it.
    const auto deadline = Clock::now() + closeBound;
    while (Clock::now() < deadline && dribbled.Send("a") && dribbled.Still_Open()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(dribbled.Closed_By(deadline)) << "dribbled header";
    EXPECT_TRUE(stalledBody.Closed_By(deadline)) << "stalled body";
    EXPECT_TRUE(stalledLine.Closed_By(deadline)) << "stalled request line";
    EXPECT_TRUE(silent.Closed_By(deadline)) << "silent";
    EXPECT_TRUE(keptAlive.Closed_By(deadline)) << "idle after an answer";
}

// When its connections run out, the server closes the one idle the longest for a new one,
// never one still reading its request while any is idle, and the new one is answered.
TEST(Serve_Connections, ClosesTheOldestIdleConnectionWhenTheyRunOut) {
    Running_Server server({"--connections", "12", "--timeout", "3600"});
    ASSERT_TRUE(server.Wait_Until_Listening()) << server.Standard_Error();
    std::vector<std::unique_ptr<Raw_Client>> reading;
    std::vector<std::unique_ptr<Raw_Client>> idle;
    for (int k = 0; k < 4; ++k) {
        reading.push_back(std::make_unique<Raw_Client>(server));
        ASSERT_TRUE(reading.back()->Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    }
    for (int k = 0; k < 8; ++k) idle.push_back(std::make_unique<Raw_Client>(server));
    // The server has taken every connection above once it answers a request sent after them.
    // Each client that asks stays, kept alive, so that the next one needs room too.
    std::vector<std::unique_ptr<Raw_Client>> asking;
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        asking.push_back(std::make_unique<Raw_Client>(server));
        ASSERT_TRUE(asking.back()->Send(
            Fold_Post("127.0.0.1", "Content-Type: application/json\r\n", trnaBody)));
        EXPECT_EQ(asking.back()->Read_Answer().status, 200);
        ASSERT_TRUE(idle[k]->Closed_By(Clock::now() + closeBound));
    }
    for (std::size_t k = 3; k < idle.size(); ++k) EXPECT_TRUE(idle[k]->Still_Open()) << k;
    for (const auto& client : reading) EXPECT_TRUE(client->Still_Open());
}

// While every connection is being answered, a newcomer gets 503 at once, saying when to try
// again, and the answers in hand are not lost; once one is given, its connection makes room.
// The one connection's fold waits at a FIFO of the test's (RNA_FOLD_FILL_HOLD), so that it
// stays under way whatever the speed of the machine.
TEST(Serve_Connections, TurnsNewcomersAwayWhileEveryConnectionIsBeingAnswered) {
    const Temp_Folder folder;
    Fill_Hold hold(folder.path / "hold");
    Running_Server server({"--connections", "1"}, {},
                          {"RNA_FOLD_FILL_HOLD=" + hold.Path().string()});
    ASSERT_TRUE(server.Wait_Until_Listening()) << server.Standard_Error();
    Raw_Client answered(server);
    ASSERT_TRUE(
        answered.Send(Fold_Post("127.0.0.1", "Content-Type: application/json\r\n", trnaBody)));
    ASSERT_TRUE(hold.Wait_Until_Held(static_cast<int>(answerBound.count())))
        << "no fold waited at the hold: " << server.Standard_Error();
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // Turned away before it sends anything, so that no request of its own is left unread.
        Raw_Client newcomer(server);
        const Raw_Answer turned = newcomer.Read_Answer();
        ASSERT_EQ(turned.status, 503) << server.Standard_Error();
        EXPECT_NE(turned.head.find("\r\nRetry-After: 1\r\n"), std::string::npos) << turned.head;
        EXPECT_EQ(Json::parse(turned.body)["error"],
                  "the server holds as many connections as it may: try again soon");
        EXPECT_TRUE(newcomer.Closed_By(Clock::now() + closeBound));
    }
    hold.Release();
    const Raw_Answer folded = answered.Read_Answer();
    ASSERT_EQ(folded.status, 200) << server.Standard_Error();
    EXPECT_EQ(Json::parse(folded.body)["records"][0]["pairs"], Reference_Max_Pairs(trna));
    const Raw_Answer next =
        Exchange(server, Fold_Post("127.0.0.1", "Content-Type: application/json\r\n", trnaBody));
    EXPECT_EQ(next.status, 200);
    EXPECT_TRUE(answered.Closed_By(Clock::now() + closeBound)) << "the idle one made room";
}

// Allowed no thread, or few, beside its own, the server still listens, answers requests,
// several at once, and ends cleanly on a signal.
TEST(Serve_Starvation, AProcessLimitLeavesAServerThatAnswersOnFewerThreads) {
    if (Under_Thread_Sanitizer()) GTEST_SKIP() << "the sanitiser's runtime starts threads itself";
    for (const rlim_t processes : {1, 3}) {
        SCOPED_TRACE(std::to_string(processes) + " processes");
        Running_Server server({}, {processes});
        if (!server.Wait_Until_Listening()) {
            if (WIFEXITED(server.Early_Status()) &&
                WEXITSTATUS(server.Early_Status()) == unreachableServer) {
                GTEST_SKIP() << "the unprivileged user cannot reach the program here";
            }
            FAIL() << "status " << server.Early_Status() << ": " << server.Standard_Error();
        }
        std::vector<std::unique_ptr<Raw_Client>> clients;
        for (int k = 0; k < 4; ++k) {
            clients.push_back(std::make_unique<Raw_Client>(server));
            ASSERT_TRUE(clients.back()->Send(
                Fold_Post("127.0.0.1", "Content-Type: application/json\r\n", trnaBody)));
        }
        for (const auto& client : clients) {
            const Raw_Answer answer = client->Read_Answer();
            ASSERT_EQ(answer.status, 200) << server.Standard_Error();
            EXPECT_EQ(Json::parse(answer.body)["records"][0]["pairs"], Reference_Max_Pairs(trna));
        }
        server.Signal(SIGTERM);
        const int status = server.Wait(static_cast<int>(answerBound.count()));
        ASSERT_TRUE(WIFEXITED(status)) << status << ": " << server.Standard_Error();
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(server.Standard_Error(),
                  "Serving on http://127.0.0.1:" + std::to_string(server.Port()) + "/\n");
    }
}

}  // namespace
