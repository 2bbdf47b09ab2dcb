/*
 * Tests the HTTP interface of the folding server from outside, by starting the real program and
 * sending it requests. Most tests share the one server of the Serve_Api fixture: Post sends a
 * body, Answer carries back the status and the parsed JSON, and the values are compared with the
 * reference folder and enumerator or with the command line's output. Tests of timeouts, limits and
 * shutdown start servers of their own with special flags, and some use raw sockets to leave a
 * request half sent. The API counts positions from 1 and the reference from 0, so many
 * expectations shift by one.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "reference.h"
#include "server_harness.h"

namespace {

using Json = nlohmann::json;

// Generous enough for a loaded machine and the sanitizers; a hang still fails.
constexpr int answerSeconds = 120;

// Several expectations below are tied to these 74 bases under the default rule: 27 pairs in an
// optimal structure and 104 optimal structures. Another sequence here would need new numbers
// there.
const std::string trna =
    "GGGCCCGUAGCUUAGCUCGGUAGAGCGCUCGGCUCAUAACCGAGUGGUCAGGGGUUCAAAUCCCCUCGGGCCCA";

// A client of the server under test.
httplib::Client Client_Of(const Running_Server& server) {
    // Each call makes a new client, so threads that post at the same time share no connection.
    httplib::Client client("127.0.0.1", server.Port());
    client.set_read_timeout(answerSeconds);
    client.set_write_timeout(answerSeconds);
    client.set_connection_timeout(answerSeconds);
    return client;
}

// One answer: its status, body and the body read as JSON (null when it is none).
struct Answer {
    // Stays 0 when no HTTP answer arrived, which matches no status a test expects; the body then
    // holds the reason and is printed with the failure.
    int status = 0;
    std::string body;
    Json json;
};

// Takes the body as raw text, so that malformed JSON and other content types can be sent too.
Answer Post(const Running_Server& server, const std::string& body,
            const std::string& type = "application/json") {
    httplib::Client client = Client_Of(server);
    const httplib::Result result = client.Post("/api/fold", body, type);
    Answer answer;
    if (!result) {
        answer.body = "no answer: " + httplib::to_string(result.error());
        return answer;
    }
    answer.status = result->status;
    answer.body = result->body;
    // The last argument turns exceptions off: a body that is not JSON gives a discarded value, for
    // which is_object is false, instead of ending the test with a throw.
    answer.json = Json::parse(result->body, nullptr, false);
    return answer;
}

// A Json argument picks this overload and a std::string the one above, so a string is sent as it
// stands and not quoted as a JSON value.
Answer Post(const Running_Server& server, const Json& request) {
    return Post(server, request.dump());
}

// Matches brackets with a stack and gives positions from 0, in the order the pairs close:
// "((....))" gives (1, 6) and then (0, 7). A bracket without a partner yields no pair, so the
// result can hold fewer pairs than the text has brackets of one kind.
Reference_Pairs Pairs_Of(const std::string& dotBracket) {
    Reference_Pairs pairs;
    std::vector<int32_t> open;
    for (int32_t k = 0; k < static_cast<int32_t>(dotBracket.size()); ++k) {
        if (dotBracket[k] == '(') open.push_back(k);
        if (dotBracket[k] == ')' && !open.empty()) {
            pairs.emplace_back(open.back(), k);
            open.pop_back();
        }
    }
    return pairs;
}

// Counts by listing every structure, optimal or not, which grows exponentially with the length; it
// suits sequences of a few dozen bases at most, such as the 22 used below.
std::size_t Optimal_Count(const std::string& sequence, const Reference_Rule& rule) {
    const int32_t best = Reference_Max_Pairs(sequence, rule);
    std::size_t count = 0;
    for (const Reference_Pairs& pairs :
         Reference_All_Structures(sequence, 0, static_cast<int32_t>(sequence.size()) - 1, rule)) {
        count += static_cast<int32_t>(pairs.size()) == best ? 1 : 0;
    }
    return count;
}

// Starts one server before the first test of the suite and ends it after the last. The tests
// therefore share its state and must leave it running and able to answer.
class Serve_Api : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server = new Running_Server();
        ASSERT_TRUE(server->Wait_Until_Listening()) << server->Standard_Error();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static Running_Server* server;
};

Running_Server* Serve_Api::server = nullptr;

// Every record of the text comes back with its header, sequence as folded, length, the
// optimal number of pairs and valid optimal structures of the asked number, under every rule.
TEST_F(Serve_Api, AnswersEveryRecordWithOptimalStructuresUnderTheAskedRule) {
    struct Case {
        std::string name;
        Json request;
        std::vector<std::pair<std::string, std::string>> records;
        Reference_Rule rule;
    };
    // The expected sequences show the normalising: line breaks are dropped, lower case is raised
    // and T becomes U, so "acgtacgtAAAACGU" is expected as "ACGUACGUAAAACGU". Text without a FASTA
    // header comes back under the header "sequence". An empty rule stands for the defaults.
    const std::vector<Case> cases = {
        {"plain sequence",
         {{"sequence", "gggaaaucc\ncgggaaaccc"}},
         {{"sequence", "GGGAAAUCCCGGGAAACCC"}},
         {}},
        {"FASTA, three structures, G-U, least hairpin 3",
         {{"sequence", ">first one\nGGGUUUUCCUU\n>second\nacgtacgtAAAACGU\n"},
          {"structures", 3},
          {"gu", true},
          {"min_loop", 3}},
         {{"first one", "GGGUUUUCCUU"}, {"second", "ACGUACGUAAAACGU"}},
         {true, 3}},
        {"uniform draws, seed, no span",
         {{"sequence", ">t\n" + trna},
          {"structures", 4},
          {"uniform", true},
          {"seed", 99},
          {"max_span", nullptr},
          {"layout", "arc"}},
         {{"t", trna}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer answer = Post(*server, c.request);
        ASSERT_EQ(answer.status, 200) << answer.body;
        const Json& records = answer.json["records"];
        ASSERT_EQ(records.size(), c.records.size());
        // A request that names no number of structures is expected to get one.
        const std::size_t structures = c.request.value("structures", 1);
        for (std::size_t r = 0; r < records.size(); ++r) {
            const Json& record = records[r];
            const std::string& sequence = c.records[r].second;
            EXPECT_EQ(record["header"], c.records[r].first);
            EXPECT_EQ(record["sequence"], sequence);
            EXPECT_EQ(record["length"], sequence.size());
            const int32_t best = Reference_Max_Pairs(sequence, c.rule);
            EXPECT_EQ(record["pairs"], best);
            EXPECT_FALSE(record.contains("count"));
            ASSERT_EQ(record["structures"].size(), structures);
            for (const Json& structure : record["structures"]) {
                const std::string dotBracket = structure["dot_bracket"];
                // Has to hold before the pairs are checked, since positions in the text are used
                // as positions in the sequence.
                ASSERT_EQ(dotBracket.size(), sequence.size());
                EXPECT_EQ(structure["pairs"], best);
                EXPECT_TRUE(Reference_Is_Structure(sequence, Pairs_Of(dotBracket), c.rule))
                    << dotBracket;
                const std::string svg = structure["svg"];
                // Finding the text at position 0, with the search confined to that position, is a
                // test for how the string begins.
                EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
                EXPECT_NE(svg.find("</svg>"), std::string::npos);
            }
        }
    }
}

// The count is the exact number of optimal structures, as a decimal string, only when asked;
// the same request gives the same answer, another seed other draws.
TEST_F(Serve_Api, CountsExactlyAndRepeatsEachRequest) {
    const std::string sequence = "AGCUUGUCAUCCUGAAGGGCAU";
    // The rule handed to the enumerator keeps the least hairpin at 4 and switches G-U along with
    // the request, so both counts are of the same set of structures.
    for (const bool gu : {false, true}) {
        SCOPED_TRACE(gu);
        const Json request = {{"sequence", sequence}, {"count", true}, {"gu", gu}};
        const Answer answer = Post(*server, request);
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.json["records"][0]["count"],
                  std::to_string(Optimal_Count(sequence, {gu, 4})));
        // Compares the whole body as text, so the order of fields and the structures drawn must
        // repeat as well.
        EXPECT_EQ(Post(*server, request).body, answer.body);
    }
    std::set<std::string> draws;
    for (const int seed : {1, 2, 3, 4, 5, 6}) {
        const Answer answer =
            Post(*server, Json{{"sequence", trna}, {"uniform", true}, {"seed", seed}});
        ASSERT_EQ(answer.status, 200) << answer.body;
        draws.insert(answer.json["records"][0]["structures"][0]["dot_bracket"].get<std::string>());
    }
    // Two seeds may draw the same structure, so the six draws need not all differ; a seed that had
    // no effect would leave one entry in the set.
    EXPECT_GT(draws.size(), 1u);
}

// The API folds as the command line does: the same records, options and seed give the same
// structures, whatever is counted beside them, and the formats to download are the command
// line's.
TEST_F(Serve_Api, GivesTheCommandLinesStructuresAndFormats) {
    const std::string fasta = ">t transfer\n" + trna + "\n>short\nGGGGAAAACCCCAUGCAAAGCAU\n";
    const Temp_Folder folder;
    Write_File(folder.File("in.fa"), fasta);
    // Each row gives one set of options twice, as flags for the program and as fields for the API.
    const struct {
        std::string options;
        Json fields;
    } cases[] = {
        {"-n 3 -s 5 --uniform", {{"structures", 3}, {"seed", 5}, {"uniform", true}}},
        {"-n 3 -s 5", {{"structures", 3}, {"seed", 5}}},
        // Counting and the frequencies leave the walk's structures as they are.
        {"-n 3 -s 5", {{"structures", 3}, {"seed", 5}, {"count", true}}},
        {"-n 3 -s 5", {{"structures", 3}, {"seed", 5}, {"count", true}, {"frequencies", true}}},
        {"-n 2 -s 9 --uniform",
         {{"structures", 2}, {"seed", 9}, {"uniform", true}, {"count", true}}},
        {"--mea", {{"mea", true}, {"frequencies", true}}},
        {"-n 2 --gu --min-loop 3 --max-span 30",
         {{"structures", 2}, {"gu", true}, {"min_loop", 3}, {"max_span", 30}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options + " against " + c.fields.dump());
        const std::string out = folder.File("out.db");
        const std::string command = std::string(RNA_FOLD_BINARY) + " " + c.options + " " +
                                    folder.File("in.fa") + " > " + out;
        // The output file is overwritten in each round, so it has to be read before the next
        // command runs.
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::string db = Read_File(out);
        Json request = c.fields;
        request["sequence"] = fasta;
        request["downloads"] = true;
        const Answer answer = Post(*server, request);
        ASSERT_EQ(answer.status, 200) << answer.body;
        // Rebuilds the command line's output from the JSON: a header line, the sequence, then each
        // structure followed by its pairs, such as "(((....)))  (3)". Comparing the full text also
        // fixes the order of records and structures.
        std::string expected;
        for (const Json& record : answer.json["records"]) {
            const std::string header = record["header"];
            const std::string sequence = record["sequence"];
            expected.append(1, '>').append(header).append(1, '\n').append(sequence).append(1, '\n');
            for (const Json& structure : record["structures"]) {
                expected += structure["dot_bracket"].get<std::string>() + "  (" +
                            std::to_string(structure["pairs"].get<int>()) + ")\n";
                // The downloads are checked by their first line: length and header for ct, a
                // comment with the header for bpseq.
                const std::string ct = structure["ct"];
                const std::string bpseq = structure["bpseq"];
                EXPECT_EQ(ct.rfind(std::to_string(record["length"].get<int>()) + "  " +
                                       record["header"].get<std::string>() + "\n",
                                   0),
                          0u);
                EXPECT_EQ(bpseq.rfind("# " + record["header"].get<std::string>() + "\n", 0), 0u);
            }
        }
        EXPECT_EQ(expected, db);
    }
}

// The API refuses what the command line refuses, by the same rule, naming its own fields.
TEST_F(Serve_Api, RefusesOptionsThatBreakARuleNamingItsFields) {
    // These messages are compared in full, so a change of wording in the server has to be made
    // here too.
    const struct {
        Json fields;
        std::string error;
    } cases[] = {
        {{{"max_span", 2}, {"min_loop", 3}},
         "max_span 2 leaves no room for a pair, which spans at least min_loop + 1 = 4"},
        {{{"min_loop", 3}, {"max_span", 3}},
         "max_span 3 leaves no room for a pair, which spans at least min_loop + 1 = 4"},
        {{{"mea", true}, {"structures", 3}},
         "mea gives one structure per record and takes neither structures above 1 nor uniform"},
        {{{"mea", true}, {"uniform", true}},
         "mea gives one structure per record and takes neither structures above 1 nor uniform"},
        {{{"structures", 0}}, "structures: 0 is not a whole number from 1 to 1000000"},
        {{{"max_span", 0}}, "max_span: 0 is not a whole number from 1 to 2147483647"},
    };
    for (const auto& c : cases) {
        Json request = c.fields;
        request["sequence"] = trna;
        SCOPED_TRACE(request.dump());
        const Answer answer = Post(*server, request);
        EXPECT_EQ(answer.status, 400) << answer.body;
        EXPECT_EQ(answer.json.value("error", ""), c.error) << answer.body;
    }
    // The boundary from the accepted side: with min_loop 3 the closest pair has j - i = 4, so a
    // max_span of 4 still leaves room for it while 3 does not.
    EXPECT_EQ(Post(*server, Json{{"sequence", trna}, {"max_span", 4}, {"min_loop", 3}}).status,
              200);
}

// The frequencies are, for every pair some optimal structure holds, the share of all optimal
// structures that hold it, positions from 1; the most representative structure is optimal.
TEST_F(Serve_Api, GivesPairFrequenciesAndTheMostRepresentativeStructure) {
    const std::string sequence = "AGCUUGUCAUCCUGAAGGGCAU";
    const Answer answer =
        Post(*server, Json{{"sequence", sequence}, {"frequencies", true}, {"mea", true}});
    ASSERT_EQ(answer.status, 200) << answer.body;
    const Json& record = answer.json["records"][0];
    const int32_t best = Reference_Max_Pairs(sequence);
    // Counts, for each pair, the optimal structures that hold it, keyed by positions from 1 as the
    // API gives them. Dividing by the number of optimal structures gives the share: a pair in 3 of
    // 4 structures has 0.75.
    std::map<std::pair<int32_t, int32_t>, double> holding;
    std::size_t optimal = 0;
    for (const Reference_Pairs& pairs :
         Reference_All_Structures(sequence, 0, static_cast<int32_t>(sequence.size()) - 1)) {
        if (static_cast<int32_t>(pairs.size()) != best) continue;
        ++optimal;
        for (const auto& [i, j] : pairs) holding[{i + 1, j + 1}] += 1;
    }
    // Equal sizes together with the lookup below catch both a pair that is missing and one that no
    // optimal structure holds.
    ASSERT_EQ(record["frequencies"].size(), holding.size());
    for (const Json& entry : record["frequencies"]) {
        const std::pair<int32_t, int32_t> pair = {entry[0], entry[1]};
        SCOPED_TRACE(std::to_string(pair.first) + "-" + std::to_string(pair.second));
        ASSERT_EQ(holding.count(pair), 1u);
        // The shares are floating-point quotients, so they are compared with a small tolerance and
        // not for equality.
        EXPECT_NEAR(entry[2].get<double>(), holding[pair] / static_cast<double>(optimal), 1e-9);
    }
    // With mea a record carries exactly one structure, and it must still have the largest number
    // of pairs.
    ASSERT_EQ(record["structures"].size(), 1u);
    EXPECT_EQ(record["structures"][0]["pairs"], best);
}

// With max_span every pair spans at most that many, and the pairs are the most any structure
// so limited has, as the enumeration of every structure finds.
TEST_F(Serve_Api, KeepsEveryPairWithinTheLargestSpan) {
    std::mt19937 generator(11);
    for (int k = 0; k < 12; ++k) {
        // Gives 10 to 16 bases, short enough to list every structure.
        std::string sequence(10 + generator() % 7, 'A');
        for (char& base : sequence) base = "ACGU"[generator() % 4];
        // Gives 5 to 10. Under the default least hairpin of 4 the closest pair spans 5, so no
        // request is refused for leaving no room.
        const int32_t span = 5 + static_cast<int32_t>(generator() % 6);
        SCOPED_TRACE(sequence + " span " + std::to_string(span));
        std::size_t best = 0;
        // All structures are filtered, not just the optimal ones: under the limit the best may
        // have fewer pairs than the best without it.
        for (const Reference_Pairs& pairs :
             Reference_All_Structures(sequence, 0, static_cast<int32_t>(sequence.size()) - 1)) {
            bool within = true;
            for (const auto& [i, j] : pairs) within = within && j - i <= span;
            if (within) best = std::max(best, pairs.size());
        }
        const Answer answer =
            Post(*server, Json{{"sequence", sequence}, {"max_span", span}, {"structures", 3}});
        ASSERT_EQ(answer.status, 200) << answer.body;
        const Json& record = answer.json["records"][0];
        EXPECT_EQ(record["pairs"], best);
        for (const Json& structure : record["structures"]) {
            const Reference_Pairs pairs = Pairs_Of(structure["dot_bracket"]);
            EXPECT_EQ(pairs.size(), best);
            EXPECT_TRUE(Reference_Is_Structure(sequence, pairs));
            for (const auto& [i, j] : pairs) EXPECT_LE(j - i, span);
        }
    }
}

// Each structure's picture is drawn in the layout asked: an arc or a line for each pair.
TEST_F(Serve_Api, DrawsEachStructureInTheLayoutAsked) {
    for (const char* layout : {"arc", "radial"}) {
        SCOPED_TRACE(layout);
        const Answer answer =
            Post(*server, Json{{"sequence", trna}, {"layout", layout}, {"structures", 2}});
        ASSERT_EQ(answer.status, 200) << answer.body;
        for (const Json& structure : answer.json["records"][0]["structures"]) {
            const std::string svg = structure["svg"];
            const std::string mark =
                std::string(layout) == "arc" ? "<path class=\"pair\"" : "<line class=\"pair\"";
            std::size_t marks = 0;
            // Counts the occurrences by searching on from one character past the last match. The
            // drawing has one mark for each pair, hence 27 for this sequence.
            for (std::size_t at = svg.find(mark); at != std::string::npos;
                 at = svg.find(mark, at + 1)) {
                ++marks;
            }
            EXPECT_EQ(marks, 27u);
            EXPECT_NE(svg.find("</svg>"), std::string::npos);
        }
    }
}

// The table of a short sequence is OPT of every interval, row i from j = i.
TEST_F(Serve_Api, GivesTheTableOfAShortSequence) {
    const std::string sequence = "GGGAAAUCCCAGCUAGCUAAGG";
    const Answer answer = Post(*server, Json{{"sequence", sequence}, {"table", true}});
    ASSERT_EQ(answer.status, 200) << answer.body;
    const Json& table = answer.json["records"][0]["table"];
    const Reference_Fold reference(sequence);
    const auto n = static_cast<int32_t>(sequence.size());
    ASSERT_EQ(table.size(), sequence.size());
    for (int32_t i = 0; i < n; ++i) {
        // Row i starts at the diagonal, so it has n - i values and the one for (i, j) stands at
        // index j - i. In a sequence of 22, row 20 holds the values for j = 20 and j = 21.
        ASSERT_EQ(table[i].size(), static_cast<std::size_t>(n - i));
        for (int32_t j = i; j < n; ++j) {
            SCOPED_TRACE(std::to_string(i) + ".." + std::to_string(j));
            const Json& value = table[i][j - i];
            // Null marks a cell the recurrence of the whole sequence does not reach, so there is
            // no value to compare.
            if (!value.is_null()) {
                EXPECT_EQ(value, reference.Opt(i, j));
            }
        }
    }
    // Without this a table of nulls would pass, since the loop skips them; the cell of the whole
    // sequence has to be filled.
    EXPECT_EQ(table[0][n - 1], reference.Opt(0, n - 1));
}

// A cell shows the reference's candidates, whether the whole sequence's recurrence reaches
// it or not, positions from 1 and null for j unpaired; the counts of its best candidates add
// up to its own.
TEST_F(Serve_Api, ExplainsAnyCellOfTheTable) {
    const Reference_Fold reference(trna);
    const auto n = static_cast<int32_t>(trna.size());
    // The table is fetched first because its nulls tell which cells are unreached, which the
    // "reached" field of each cell must agree with.
    const Answer whole = Post(*server, Json{{"sequence", trna}, {"table", true}});
    ASSERT_EQ(whole.status, 200) << whole.body;
    const Json& table = whole.json["records"][0]["table"];
    // The first cell the recurrence does not reach, by row.
    std::pair<int32_t, int32_t> unreached{-1, -1};
    // The inner break leaves just the row; the test on unreached.first then ends the search over
    // rows.
    for (int32_t i = 0; i < n && unreached.first < 0; ++i) {
        for (int32_t j = i; j < n; ++j) {
            if (table[i][j - i].is_null()) {
                unreached = {i, j};
                break;
            }
        }
    }
    ASSERT_GE(unreached.first, 0);
    // Cells are counted from 0 here and shifted in the request. Besides ordinary cells they
    // include the whole sequence, one the recurrence leaves out, a single base, and (10, 14),
    // whose ends are too close to pair, so that leaving j unpaired is its one candidate.
    for (const auto& [i, j] : std::vector<std::pair<int32_t, int32_t>>{
             {29, 51}, {0, n - 1}, unreached, {3, 3}, {10, 14}}) {
        SCOPED_TRACE(std::to_string(i + 1) + ", " + std::to_string(j + 1));
        const Answer answer =
            Post(*server, Json{{"sequence", trna}, {"count", true}, {"cell", {i + 1, j + 1}}});
        ASSERT_EQ(answer.status, 200) << answer.body;
        const Json& cell = answer.json["records"][0]["cell"];
        EXPECT_EQ(cell["i"], i + 1);
        EXPECT_EQ(cell["j"], j + 1);
        EXPECT_EQ(cell["value"], reference.Opt(i, j));
        EXPECT_EQ(cell["reached"], !table[i][j - i].is_null());
        // The expected order of the candidates: null for j unpaired first, then each t that can
        // pair with j, ascending and counted from 1.
        std::vector<Json> ts{nullptr};
        for (int32_t t = i; t < j; ++t) {
            if (reference.Can_Pair_At(t, j)) ts.emplace_back(t + 1);
        }
        ASSERT_EQ(cell["candidates"].size(), ts.size());
        uint64_t sum = 0;
        for (std::size_t k = 0; k < ts.size(); ++k) {
            const Json& candidate = cell["candidates"][k];
            EXPECT_EQ(candidate["t"], ts[k]);
            // The stored t counts from 1, so in the reference's positions the part left of the
            // pair ends at t - 2 and the part inside it starts at t. For a stored 5 the base is at
            // 4, the left part ends at 3 and the inner one begins at 5.
            const int32_t value = ts[k].is_null() ? reference.Opt(i, j - 1)
                                                  : reference.Opt(i, ts[k].get<int32_t>() - 2) + 1 +
                                                        reference.Opt(ts[k].get<int32_t>(), j - 1);
            EXPECT_EQ(candidate["value"], value);
            EXPECT_EQ(candidate["best"], value == reference.Opt(i, j));
            // Counts travel as decimal strings, so they are converted before adding.
            sum += std::stoull(candidate["count"].get<std::string>());
            // A candidate below the optimum adds nothing to the sum, so its count has to be zero.
            if (value != reference.Opt(i, j)) {
                EXPECT_EQ(candidate["count"], "0");
            }
        }
        EXPECT_EQ(std::to_string(sum), cell["count"].get<std::string>());
    }
    // The cell (1, n) is the whole sequence, so its count is the number of all optimal structures.
    EXPECT_EQ(Post(*server, Json{{"sequence", trna}, {"count", true}, {"cell", {1, n}}})
                  .json["records"][0]["cell"]["count"],
              "104");
}

// Each structure's traceback lists its decisions from (1, n), each taking the structure's own
// choice among the optimal ones; a branch at a step with several gives another optimal
// structure that keeps the steps before it and takes the choice asked.
TEST_F(Serve_Api, WalksTheTracebackAndBranchesItIntoAnotherOptimalStructure) {
    const auto n = static_cast<int32_t>(trna.size());
    const Answer answer = Post(*server, Json{{"sequence", trna}, {"steps", true}});
    ASSERT_EQ(answer.status, 200) << answer.body;
    const Json& shown = answer.json["records"][0]["structures"][0];
    const std::string dotBracket = shown["dot_bracket"];
    const Json& steps = shown["steps"];
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps[0]["i"], 1);
    EXPECT_EQ(steps[0]["j"], n);
    EXPECT_EQ(steps[0]["count"], "104");
    // Indexed by the right end of a pair and holding its left end, -1 where no pair ends. Each
    // step decides the last base of its interval, so this lookup gives the choice that the
    // structure shown made there.
    std::vector<int32_t> partner(trna.size(), -1);
    for (const auto& [i, j] : Pairs_Of(dotBracket)) partner[j] = i;
    std::size_t pairs = 0;
    int branchAt = -1;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const Json& step = steps[k];
        const int32_t j = step["j"].get<int32_t>() - 1;
        const int32_t t = partner[j];
        EXPECT_EQ(step["t"], t >= 0 ? Json(t + 1) : Json(nullptr)) << "step " << k + 1;
        pairs += t >= 0 ? 1 : 0;
        // Each optimal structure of an interval makes exactly one of the choices at its last base,
        // so the counts of the choices add up to that of the step.
        uint64_t sum = 0;
        for (const Json& choice : step["choices"]) {
            sum += std::stoull(choice["count"].get<std::string>());
        }
        EXPECT_EQ(std::to_string(sum), step["count"].get<std::string>()) << "step " << k + 1;
        // Remembers the first step with more than one choice. The index counts from 0, while the
        // request and the messages count steps from 1.
        if (branchAt < 0 && step["choices"].size() > 1) branchAt = static_cast<int>(k);
    }
    EXPECT_EQ(pairs, Pairs_Of(dotBracket).size());
    // Such a step must exist: were there one choice at every step, the sequence would have a
    // single optimal structure and not 104.
    ASSERT_GE(branchAt, 0);

    const Json& choices = steps[branchAt]["choices"];
    // Takes a choice the structure shown did not make. Choices are told apart by t, which may be
    // null for leaving j unpaired, so the values are kept as JSON.
    const Json other = choices[0]["t"] == steps[branchAt]["t"] ? choices[1]["t"] : choices[0]["t"];
    const Answer branched = Post(*server, Json{{"sequence", trna},
                                               {"structure", dotBracket},
                                               {"branch", {branchAt + 1, other}},
                                               {"downloads", true}});
    ASSERT_EQ(branched.status, 200) << branched.body;
    const Json& made = branched.json["records"][0]["branched"];
    const std::string madeText = made["dot_bracket"];
    EXPECT_NE(madeText, dotBracket);
    EXPECT_EQ(Pairs_Of(madeText).size(), static_cast<std::size_t>(Reference_Max_Pairs(trna)));
    EXPECT_TRUE(Reference_Is_Structure(trna, Pairs_Of(madeText)));
    // The ct text opens with the number of bases, which is 74.
    EXPECT_EQ(made["ct"].get<std::string>().rfind("74 ", 0), 0u) << made["ct"];
    // Guards the indexing below. The steps after the branch may differ in number and content, so
    // just those up to it are compared.
    ASSERT_GT(made["steps"].size(), static_cast<std::size_t>(branchAt));
    for (int k = 0; k < branchAt; ++k) EXPECT_EQ(made["steps"][k], steps[k]) << "step " << k + 1;
    EXPECT_EQ(made["steps"][branchAt]["t"], other);
}

// A long sequence's table comes as an overview, each pixel the largest value of its cells,
// and as windows of full cells; a short one's also as the fill computes it, every cell.
TEST_F(Serve_Api, GivesAnOverviewAWindowAndTheFillOfTheTable) {
    std::mt19937 generator(2704);
    std::string sequence(450, 'A');
    for (char& base : sequence) base = "ACGU"[generator() % 4];
    const Reference_Fold reference(sequence);
    const auto n = static_cast<int32_t>(sequence.size());
    // At 450 bases the sequence is past the length for which the whole table is sent, so an
    // overview takes its place.
    const Answer answer =
        Post(*server, Json{{"sequence", sequence}, {"table", true}, {"window", {100, 380}}});
    ASSERT_EQ(answer.status, 200) << answer.body;
    const Json& record = answer.json["records"][0];
    EXPECT_FALSE(record.contains("table"));
    const Json& overview = record["overview"];
    // Boundaries counted from 1: pixel k covers the positions from starts[k] up to the one before
    // starts[k + 1]. That is why there is one boundary more than pixels and the last is n + 1.
    const std::vector<int32_t> starts = overview["starts"];
    ASSERT_GE(starts.size(), 2u);
    EXPECT_EQ(starts.front(), 1);
    EXPECT_EQ(starts.back(), n + 1);
    EXPECT_EQ(overview["values"].size(), starts.size() - 1);
    // The top right pixel contains the cell (1, n). A longer interval cannot have a lower optimum,
    // so the largest value in the pixel is that of the whole sequence.
    EXPECT_EQ(overview["values"][0].back(), reference.Opt(0, n - 1));
    // The bottom left pixel lies below the diagonal, where i would exceed j, and so has no value.
    EXPECT_TRUE(overview["values"].back()[0].is_null());
    const Json& window = record["window"];
    EXPECT_EQ(window["i"], 100);
    EXPECT_EQ(window["j"], 380);
    // The window is 40 cells each way from the corner asked: rows 100 to 139 and columns 380 to
    // 419, which are 99 and 379 onwards in the reference.
    ASSERT_EQ(window["rows"].size(), 40u);
    std::size_t held = 0;
    for (int32_t a = 0; a < 40; ++a) {
        ASSERT_EQ(window["rows"][a].size(), 40u);
        for (int32_t b = 0; b < 40; ++b) {
            const Json& value = window["rows"][a][b];
            if (value.is_null()) continue;
            ++held;
            EXPECT_EQ(value, reference.Opt(99 + a, 379 + b)) << 100 + a << ", " << 380 + b;
        }
    }
    // The nulls were skipped above, so at least one real value is needed for the comparison to
    // mean something.
    EXPECT_GT(held, 0u);

    const std::string shortOne = sequence.substr(0, 60);
    const Answer small = Post(*server, Json{{"sequence", shortOne}, {"table", true}});
    ASSERT_EQ(small.status, 200) << small.body;
    const Json& fill = small.json["records"][0]["fill"];
    const Reference_Fold shortReference(shortOne);
    ASSERT_EQ(fill.size(), shortOne.size());
    for (int32_t i = 0; i < 60; ++i) {
        // Nulls are not skipped here: the fill must have a value for each cell on or above the
        // diagonal, including those the table leaves null.
        for (int32_t j = i; j < 60; ++j) ASSERT_EQ(fill[i][j - i], shortReference.Opt(i, j));
    }
}

// The table is given for a sequence of up to 400 bases alone: past that its heatmap could not
// be read cell by cell, and the answer would grow with the square of the length.
TEST_F(Serve_Api, GivesTheTableUpToFourHundredBasesAlone) {
    std::mt19937 generator(400);
    // The lengths on either side of the limit. The longer one is no error: it still gets status
    // 200 and its pairs, just without the table.
    for (const std::size_t length : {400, 401}) {
        SCOPED_TRACE(length);
        std::string sequence(length, 'A');
        for (char& base : sequence) base = "ACGU"[generator() % 4];
        const Answer answer = Post(*server, Json{{"sequence", sequence}, {"table", true}});
        ASSERT_EQ(answer.status, 200) << answer.body.substr(0, 300);
        const Json& record = answer.json["records"][0];
        EXPECT_EQ(record["pairs"], Reference_Max_Pairs(sequence));
        if (length <= 400) {
            ASSERT_TRUE(record.contains("table"));
            EXPECT_EQ(record["table"].size(), length);
            // The last entry of the first row is the cell of the whole sequence.
            EXPECT_EQ(record["table"][0][length - 1], Reference_Max_Pairs(sequence));
        } else {
            EXPECT_FALSE(record.contains("table"));
        }
    }
}

// Every request that is not as asked gets 400 and a message that names what is wrong.
TEST_F(Serve_Api, RefusesWhatIsNotAsAskedWithAMessage) {
    // Each row is a raw body and a fragment that the message must contain; the rest of the wording
    // is free. In the branch cases the ten bases have a best structure of three pairs,
    // "(((....)))", so "((....)).." with two is not optimal, and the three steps, one per pair,
    // leave no step 9 to branch at.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{\"sequence\": \"GGGAAACCC\"", "not JSON"},
        {"[\"GGGAAACCC\"]", "JSON object"},
        {"{}", "sequence is missing"},
        {"{\"sequence\": 12}", "sequence"},
        {"{\"sequence\": \"GGGAAACCC\", \"structures\": 0}", "structures"},
        {"{\"sequence\": \"GGGAAACCC\", \"structures\": 1000001}", "structures"},
        {"{\"sequence\": \"GGGAAACCC\", \"structures\": \"2\"}", "structures"},
        {"{\"sequence\": \"GGGAAACCC\", \"structures\": 1.5}", "structures"},
        {"{\"sequence\": \"GGGAAACCC\", \"seed\": -1}", "seed"},
        {"{\"sequence\": \"GGGAAACCC\", \"min_loop\": 1000001}", "min_loop"},
        {"{\"sequence\": \"GGGAAACCC\", \"max_span\": 0}", "max_span"},
        {"{\"sequence\": \"GGGAAACCC\", \"gu\": 1}", "gu"},
        {"{\"sequence\": \"GGGAAACCC\", \"uniform\": \"yes\"}", "uniform"},
        {"{\"sequence\": \"GGGAAACCC\", \"count\": null}", "count"},
        {"{\"sequence\": \"GGGAAACCC\", \"layout\": \"circle\"}", "layout"},
        {"{\"sequence\": \"GGGAAACCC\", \"colour\": \"red\"}", "colour"},
        {"{\"sequence\": \"GGGAAAXCCC\"}", "'X' at position 7"},
        {"{\"sequence\": \"hello world!\"}", "is not a base"},
        {"{\"sequence\": \"GGGAAA>x\\nCCC\"}", "'>'"},
        {"{\"sequence\": \"  \\n\"}", "no bases"},
        {"{\"sequence\": \"GGGAAAACCC\", \"cell\": [3, 11]}", "outside the 10 bases"},
        {"{\"sequence\": \"GGGAAAACCC\", \"cell\": [3, 2]}", "below the diagonal"},
        {"{\"sequence\": \"GGGAAAACCC\", \"cell\": [0, 2]}", "cell"},
        {"{\"sequence\": \"GGGAAAACCC\", \"cell\": 3}", "cell"},
        {"{\"sequence\": \"GGGAAAACCC\", \"window\": [11, 1]}", "outside"},
        {"{\"sequence\": \">a\\nGGGAAAACCC\\n>b\\nGGGAAAACCC\", \"cell\": [1, 2]}", "one record"},
        {"{\"sequence\": \"GGGAAAACCC\", \"branch\": [1, null]}", "branch needs"},
        {"{\"sequence\": \"GGGAAAACCC\", \"structure\": \"((....))..\", \"branch\": [1, null]}",
         "not an optimal structure"},
        {"{\"sequence\": \"GGGAAAACCC\", \"structure\": \"(((....)))\", \"branch\": [9, null]}",
         "has 3 steps, not 9"},
        {"{\"sequence\": \"GGGAAAACCC\", \"structure\": \"(((....)))\", \"branch\": [1, null]}",
         "no optimal structure of (1, 10) leaves j unpaired"},
        {"{\"sequence\": \"GGGAAAACCC\", \"structure\": \"(((....))\", \"branch\": [1, 1]}",
         "9 characters"},
        {"{\"sequence\": \"GGGAAAACCC\", \"structure\": \"(((...x)))\", \"branch\": [1, 1]}",
         "not a dot-bracket"},
        {"{\"sequence\": \"GGGAAAACCC\", \"structure\": \")((....)))\", \"branch\": [1, 1]}",
         "closes no"},
    };
    for (const auto& [body, words] : cases) {
        SCOPED_TRACE(body);
        const Answer answer = Post(*server, body);
        EXPECT_EQ(answer.status, 400) << answer.body;
        // Has to come before the lookup below, because value throws on anything but an object.
        ASSERT_TRUE(answer.json.is_object()) << answer.body;
        EXPECT_NE(answer.json.value("error", "").find(words), std::string::npos) << answer.body;
    }
}

// Any other path, or method, is 404 with a JSON message; none leads to a file.
TEST_F(Serve_Api, AnswersEveryOtherPathWith404) {
    // Includes climbing paths both plain and percent-encoded, as well as one with a doubled slash.
    const std::vector<std::string> paths = {
        "/index.html", "/api", "/api/fold/x", "/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd",
        "//etc/passwd"};
    httplib::Client client = Client_Of(*server);
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const httplib::Result result = client.Get(path);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 404);
        // This text is typical of the password file, so its absence shows that the answer does not
        // carry that file's contents.
        EXPECT_EQ(result->body.find("root:"), std::string::npos);
        EXPECT_TRUE(Json::parse(result->body, nullptr, false).contains("error"));
    }
    // The path exists for POST, so this checks that the method matters too.
    const httplib::Result get = client.Get("/api/fold");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 404);
}

// The page is one document that holds the sequence box, the button and the result, and asks
// nothing of another host.
TEST_F(Serve_Api, ServesOneSelfContainedPage) {
    httplib::Client client = Client_Of(*server);
    const httplib::Result page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    // With this default the browser loads no kind of resource unless the policy names it
    // separately.
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'none'"),
              std::string::npos);
    for (const char* part :
         {"<textarea id=\"sequence\"", "<button id=\"fold\"", "id=\"result\"", "/api/fold"}) {
        EXPECT_NE(page->body.find(part), std::string::npos) << part;
    }
    // Looks for the ways a page pulls in outside content. The "http" prefixes match https as well,
    // and the "//" forms are addresses that take over the page's scheme.
    for (const char* foreign :
         {"src=\"http", "href=\"http", "src=\"//", "href=\"//", "@import", "url(http"}) {
        EXPECT_EQ(page->body.find(foreign), std::string::npos) << foreign;
    }
}

// Fifty requests at once get the answers each gets alone.
TEST_F(Serve_Api, AnswersParallelRequestsAsOneAtATime) {
    constexpr int requests = 50;
    std::mt19937 generator(2024);
    std::vector<std::string> bodies;
    for (int k = 0; k < requests; ++k) {
        // Lengths run from 20 to 199, so that the requests take different times and overlap in
        // varied ways.
        std::string sequence(20 + generator() % 180, 'A');
        for (char& base : sequence) base = "ACGU"[generator() % 4];
        // Varies the options with k: one to three structures, counts for even k, uniform draws for
        // k = 1, 5, 9 and so on. No seed is given, so the comparison relies on the same request
        // giving the same draws.
        bodies.push_back(Json{
            {"sequence", ">r" + std::to_string(k) + "\n" + sequence},
            {"structures", 1 + k % 3},
            {"count", k % 2 == 0},
            {"uniform",
             k % 4 == 1}}.dump());
    }
    std::vector<std::string> alone;
    for (const std::string& body : bodies) alone.push_back(Post(*server, body).body);
    // Sized beforehand so that each thread writes an element of its own; the vector does not grow
    // while they run, and no lock is needed.
    std::vector<Answer> together(requests);
    std::vector<std::thread> clients;
    for (int k = 0; k < requests; ++k) {
        // The index is captured by value because the loop goes on changing k; the vectors are
        // captured by reference and outlive the threads, which are joined below.
        clients.emplace_back([&, k] { together[k] = Post(*server, bodies[k]); });
    }
    for (std::thread& client : clients) client.join();
    for (int k = 0; k < requests; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(together[k].status, 200);
        EXPECT_EQ(together[k].body, alone[k]);
    }
}

// Gives a socket connected to the server.
int Connect_To(const Running_Server& server) {
    // Uses a plain socket because an HTTP client would send a whole request, while these tests
    // need one cut short. The caller closes the socket; -1 means there was no connection.
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(server.Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(socket);
        return -1;
    }
    return socket;
}

// Gives true once the server closed the connection, false when it still held it after the
// seconds.
bool Closed_Within(int socket, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char buffer[4096];
    // Waits in slices of 100 ms so that the deadline is looked at even when nothing arrives. With
    // 0 seconds the loop ends at once and the result is false.
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{socket, POLLIN, 0};
        if (poll(&ready, 1, 100) > 0) {
            // Bytes the server may still send are read and dropped. Zero is an orderly end and a
            // negative result an error such as a reset; both count as closed.
            const ssize_t got = recv(socket, buffer, sizeof buffer, 0);
            if (got <= 0) return true;
        }
    }
    return false;
}

// Connections that stall in a request, or stay idle, are closed once they stall longer than
// the timeout.
TEST(Serve_Connections, ClosesConnectionsStalledLongerThanTheTimeout) {
    Running_Server server({"--timeout", "1"});
    ASSERT_TRUE(server.Wait_Until_Listening()) << server.Standard_Error();
    std::vector<int> stalled;
    for (int k = 0; k < 9; ++k) {
        const int socket = Connect_To(server);
        ASSERT_GE(socket, 0);
        // Three connections of each kind: one with complete headers and 5 of its 100 body bytes,
        // one that stops within the request line, and one that sends nothing.
        const std::string part =
            k % 3 == 0   ? "POST /api/fold HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                           "application/json\r\nContent-Length: 100\r\n\r\n{\"seq"
            : k % 3 == 1 ? "GET / HT"
                         : "";
        if (!part.empty()) {
            // With MSG_NOSIGNAL, writing to a connection the server has already closed gives an
            // error here instead of a signal that would end the test program.
            ASSERT_EQ(send(socket, part.data(), part.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(part.size()));
        }
        stalled.push_back(socket);
    }
    // One deadline for all, so that a server that never closes them fails the test soon.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (const int socket : stalled) {
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(
            deadline - std::chrono::steady_clock::now());
        // What is left is cut to whole seconds and held at 0 or above, so once the shared deadline
        // is past, the sockets still to be checked fail without further waiting.
        EXPECT_TRUE(Closed_Within(socket, static_cast<int>(std::max<int64_t>(left.count(), 0))));
        close(socket);
    }
}

// Gives true when the server has not closed the connection (nothing to read, no end).
bool Still_Open(int socket) {
    pollfd ready{socket, POLLIN, 0};
    // A timeout of 0 makes this a look and not a wait. A closed connection counts as readable, so
    // poll reports it and the result is false.
    return poll(&ready, 1, 0) == 0;
}

// More stalled connections than the threads the server keeps still leave room for a request,
// which is answered long before any of them times out.
TEST(Serve_Connections, StalledConnectionsNeverHoldUpARequest) {
    // The timeout of an hour is far beyond the 120 seconds the client waits, so an answer cannot
    // come from a stalled connection having timed out and made room.
    Running_Server server({"--timeout", "3600", "-j", "1"});
    ASSERT_TRUE(server.Wait_Until_Listening()) << server.Standard_Error();
    std::vector<int> stalled;
    for (int k = 0; k < 100; ++k) {
        const int socket = Connect_To(server);
        ASSERT_GE(socket, 0);
        const std::string part = "POST /api/fold HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Le";
        ASSERT_EQ(send(socket, part.data(), part.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(part.size()));
        stalled.push_back(socket);
    }
    const Answer answer = Post(server, Json{{"sequence", trna}});
    EXPECT_EQ(answer.status, 200) << answer.body;
    for (const int socket : stalled) {
        // Shows that the request was answered beside the stalled connections and not because the
        // server dropped them.
        EXPECT_TRUE(Still_Open(socket));
        close(socket);
    }
}

// A body over the limit is 413; the server goes on serving.
TEST(Serve_Limits, RefusesBodiesOverTheLimitAndSequencesOverTheMemory) {
    Running_Server server({"--max-body", "2000", "--memory", "1"});
    ASSERT_TRUE(server.Wait_Until_Listening()) << server.Standard_Error();
    for (const char* type : {"application/json", "application/json; charset=utf-8"}) {
        SCOPED_TRACE(type);
        // 3000 bases are over the limit of 2000 bytes by themselves. The 1500 below come to 1515
        // bytes with the JSON around them and pass, which also shows that the server goes on after
        // a refusal.
        const Answer big = Post(server, Json{{"sequence", std::string(3000, 'A')}}.dump(), type);
        EXPECT_EQ(big.status, 413);
        EXPECT_NE(big.json.value("error", "").find("2000"), std::string::npos) << big.body;
        const Answer fits = Post(server, Json{{"sequence", std::string(1500, 'A')}}.dump(), type);
        EXPECT_EQ(fits.status, 200) << fits.body;
    }
    // A second server without --max-body, since the 2000 bytes of the first would turn 20000 bases
    // away with 413 before the memory they need came into question.
    Running_Server small({"--memory", "1"});
    ASSERT_TRUE(small.Wait_Until_Listening()) << small.Standard_Error();
    const Answer tooLong = Post(small, Json{{"sequence", std::string(20000, 'A')}});
    EXPECT_EQ(tooLong.status, 400);
    EXPECT_EQ(tooLong.json.value("error", "").rfind("The sequence is too long to analyse here", 0),
              0u)
        << tooLong.body;
    const Answer counted =
        Post(small, Json{{"sequence", std::string(20000, 'A')}, {"count", true}});
    // Named as the API spells it, not as the command line's flag.
    EXPECT_EQ(
        counted.json.value("error", "")
            .rfind("The sequence is too long to analyse here with count: 20000 bases need about ",
                   0),
        0u)
        << counted.body;
    EXPECT_EQ(Post(small, Json{{"sequence", trna}}).status, 200);
}

// SIGINT and SIGTERM end the server with status 0; a port in use is one line and status 1.
TEST(Serve_Life, EndsCleanlyOnSignalsAndRefusesAPortInUse) {
    for (const int signalNumber : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signalNumber);
        Running_Server server;
        ASSERT_TRUE(server.Wait_Until_Listening()) << server.Standard_Error();
        EXPECT_EQ(Post(server, Json{{"sequence", trna}}).status, 200);
        // Done in one of the two rounds, while the server of that round still holds the port that
        // the second process asks for.
        if (signalNumber == SIGINT) {
            std::string err;
            const int status = Run_Once({"--serve", "--port", std::to_string(server.Port())}, err);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 1);
            EXPECT_EQ(err, "rna_fold: cannot listen on 127.0.0.1:" + std::to_string(server.Port()) +
                               ": Address already in use\n");
        }
        server.Signal(signalNumber);
        const int status = server.Wait(answerSeconds);
        // Tells a normal exit from an end by the signal itself: the program has to catch the
        // signal and return, not be killed by it.
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // The full text is compared, so anything more the server wrote to standard error during
        // its run or shutdown would fail here.
        EXPECT_EQ(server.Standard_Error(),
                  "Serving on http://127.0.0.1:" + std::to_string(server.Port()) + "/\n");
    }
    std::string err;
    // 70000 is above 65535, the largest port number. A wrong option gives status 2, apart from the
    // 1 for a port that cannot be listened on.
    const int status = Run_Once({"--serve", "--port", "70000"}, err);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(err.find("--port"), std::string::npos) << err;
}

}  // namespace
