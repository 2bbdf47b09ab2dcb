#include "api/fold_answer.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "api/memory_ledger.h"
#include "reference.h"

namespace {

using Json = nlohmann::json;

// Gives the answer to a request body from a service with all the memory there is.
Api_Answer Answer(const Json& request) {
    static Memory_Ledger ledger(std::numeric_limits<std::size_t>::max(),
                                [] { return std::numeric_limits<std::size_t>::max(); });
    static Fold_Service service{ledger, 1};
    return Answer_Fold_Request(request.dump(), service);
}

// The API answers without any server: its structures are optimal, its layouts the engine's
// pictures, and what breaks a rule between options is refused naming the API's fields.
TEST(Answer_Fold_Request, AnswersBodiesAsTheServerCarriesThem) {
    const std::string sequence = "GGGAAAUCCCAGGGAAAUCCCAGCUAGCAUCGAUGC";
    const Reference_Fold reference(sequence);
    for (const std::string layout : {"arc", "radial"}) {
        SCOPED_TRACE(layout);
        const Api_Answer answer =
            Answer({{"sequence", sequence}, {"structures", 2}, {"layout", layout}});
        ASSERT_EQ(answer.status, 200) << answer.body;
        const Json record = Json::parse(answer.body)["records"][0];
        EXPECT_EQ(record["pairs"], reference.Opt(0, static_cast<int32_t>(sequence.size()) - 1));
        ASSERT_EQ(record["structures"].size(), 2u);
        const std::string svg = record["structures"][0]["svg"];
        EXPECT_EQ(svg.find("class=\"base\"") != std::string::npos, layout == "radial") << svg;
    }
    const Api_Answer refused = Answer({{"sequence", sequence}, {"mea", true}, {"structures", 3}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(Json::parse(refused.body)["error"],
              "mea gives one structure per record and takes neither structures above 1 nor "
              "uniform");
}

// The table is read from the fold that gave the record's structures, constraints and all: a
// constrained record's table holds OPT under its marks, as its pair count does (null where
// the fill does not reach, as for a record without constraints: marks that only keep bases
// unpaired are folded by that record's table).
TEST(Answer_Fold_Request, TheTableIsReadFromTheFoldMadeConstraintsAndAll) {
    const std::string sequence = "GGGGAAAACCCCAAAAGGGGAAAACCCC";
    const std::string marks = "xxxxxxxxxxxx................";
    const Api_Answer answer =
        Answer({{"sequence", ">c\n" + sequence + "\n" + marks + "\n"}, {"table", true}});
    ASSERT_EQ(answer.status, 200) << answer.body;
    const Json record = Json::parse(answer.body)["records"][0];
    EXPECT_EQ(record["pairs"], 4);
    EXPECT_EQ(record["constraint"], marks);
    const Json& table = record["table"];
    const auto n = static_cast<int32_t>(sequence.size());
    ASSERT_EQ(table.size(), sequence.size());
    EXPECT_EQ(table[0][n - 1], 4);
    // The marked bases never pair: each value kept is the reference's with them as N, and
    // every prefix's is kept.
    const Reference_Fold reference("NNNNNNNNNNNN" + sequence.substr(12));
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = i; j < n; ++j) {
            if (i > 0 && table[i][j - i].is_null()) continue;
            ASSERT_EQ(table[i][j - i], reference.Opt(i, j)) << i << ".." << j;
        }
    }
    EXPECT_FALSE(record.contains("no_table"));
}

// The cell explained, the fill and the traceback's steps come from that fold too: under the
// record's marks a cell counts only the structures that meet them, and the fill and the
// table agree at every interval.
TEST(Answer_Fold_Request, TheCellTheFillAndTheStepsMeetTheRecordsConstraints) {
    const std::string sequence = "GGGGAAAACCCCAAAAGGGGAAAACCCC";
    const std::string marks = "xxxxxxxxxxxx................";
    const std::string text = ">c\n" + sequence + "\n" + marks + "\n";
    const auto n = static_cast<int32_t>(sequence.size());
    const Api_Answer answer = Answer(
        {{"sequence", text}, {"table", true}, {"count", true}, {"steps", true}, {"cell", {1, n}}});
    ASSERT_EQ(answer.status, 200) << answer.body;
    const Json record = Json::parse(answer.body)["records"][0];
    ASSERT_TRUE(record.contains("fill"));
    // The fill gives every interval, with the marked bases unpairable; the table the same
    // values wherever it holds one (marks that only keep bases unpaired are folded by the
    // table of no constraints, which holds what the recurrence reaches).
    const Reference_Fold reference("NNNNNNNNNNNN" + sequence.substr(12));
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = i; j < n; ++j) {
            ASSERT_EQ(record["fill"][i][j - i], reference.Opt(i, j)) << i << ".." << j;
            const Json& held = record["table"][i][j - i];
            if (!held.is_null()) {
                ASSERT_EQ(held, reference.Opt(i, j)) << i << ".." << j;
            }
        }
    }
    const Json& cell = record["cell"];
    EXPECT_EQ(cell["value"], 4);
    EXPECT_EQ(cell["count"], record["count"]);
    // Base n pairs only with one of the four Gs the marks leave free, never with 1..12.
    for (const Json& candidate : cell["candidates"]) {
        if (candidate["t"].is_number()) {
            EXPECT_GT(candidate["t"].get<int>(), 12) << candidate;
        }
    }
    const Json& steps = record["structures"][0]["steps"];
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps[0]["count"], record["count"]);
    // A cell the recurrence never reaches from the whole sequence (2..8 starts at a marked
    // base, and no pair ends at base 1) says so, and still explains its value.
    const Json unreached =
        Json::parse(Answer({{"sequence", text}, {"cell", {2, 8}}}).body)["records"][0]["cell"];
    EXPECT_EQ(unreached["reached"], false) << unreached;
    EXPECT_EQ(unreached["value"], 0) << unreached;
    // A cell that holds a base marked to pair with one outside it meets no structure.
    const std::string bracketed = "GGGGAAAACCCCAAAAGGGGAAAACCCC";
    const std::string pairMarks = "...(.......)................";
    const Json inside = Json::parse(Answer({{"sequence", ">b\n" + bracketed + "\n" + pairMarks},
                                            {"count", true},
                                            {"cell", {1, 8}}})
                                        .body)["records"][0]["cell"];
    EXPECT_TRUE(inside["value"].is_null()) << inside;
    EXPECT_EQ(inside["count"], "0");
    for (const Json& candidate : inside["candidates"]) EXPECT_FALSE(candidate["best"]);
}

// A record that cannot get its table says so and why, instead of leaving it out silently.
TEST(Answer_Fold_Request, SaysWhyARecordGetsNoTable) {
    const struct {
        std::string name;
        Json request;
        std::string words;
    } cases[] = {
        {"longer than the table shown",
         {{"sequence", std::string(401, 'G')}, {"table", true}},
         "at most 400 bases"},
        {"under a largest span",
         {{"sequence", "GGGGAAAACCCCAAAAGGGGAAAACCCC"}, {"table", true}, {"max_span", 10}},
         "max_span 10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Api_Answer answer = Answer(c.request);
        ASSERT_EQ(answer.status, 200) << answer.body;
        const Json record = Json::parse(answer.body)["records"][0];
        EXPECT_FALSE(record.contains("table"));
        ASSERT_TRUE(record.contains("no_table"));
        EXPECT_NE(record["no_table"].get<std::string>().find(c.words), std::string::npos)
            << record["no_table"];
    }
    const Json plain = Json::parse(Answer({{"sequence", "GGGGAAAACCCC"}}).body)["records"][0];
    EXPECT_FALSE(plain.contains("no_table"));
}

// The pictures of a page are the engine's: the command line's arc diagram and 2D drawing of
// each structure, and its dot plot, with hooks that name every pair's partners.
TEST(Answer_Fold_Request, GivesAPageTheEnginesPicturesWithTheirHooks) {
    const std::string sequence = "GGGAAAUCCCAGGGAAAUCCCAGCUAGCAUCGAUGC";
    const Api_Answer answer = Answer(
        {{"sequence", sequence}, {"pictures", true}, {"frequencies", true}, {"structures", 2}});
    ASSERT_EQ(answer.status, 200) << answer.body;
    const Json record = Json::parse(answer.body)["records"][0];
    for (const Json& structure : record["structures"]) {
        const std::string dotBracket = structure["dot_bracket"];
        std::size_t pairs = 0;
        for (const char c : dotBracket) pairs += c == '(' ? 1 : 0;
        for (const char* picture : {"arc_svg", "radial_svg", "dot_plot_svg"}) {
            SCOPED_TRACE(picture);
            ASSERT_TRUE(structure.contains(picture));
            const std::string svg = structure[picture];
            std::size_t hooked = 0;
            for (std::size_t at = svg.find(" data-j=\""); at != std::string::npos;
                 at = svg.find(" data-j=\"", at + 1)) {
                ++hooked;
            }
            // The dot plot also hooks the squares of the frequencies.
            EXPECT_EQ(hooked, std::string(picture) == "dot_plot_svg"
                                  ? pairs + record["frequencies"].size()
                                  : pairs);
        }
        // One circle per base, in order, each naming its position.
        const std::string radial = structure["radial_svg"];
        const std::string circle = "<circle class=\"base\" data-base=\"";
        std::size_t bases = 0;
        for (std::size_t at = radial.find(circle); at != std::string::npos;
             at = radial.find(circle, at + 1)) {
            EXPECT_EQ(radial.compare(at + circle.size(), std::to_string(bases).size() + 1,
                                     std::to_string(bases) + "\""),
                      0);
            ++bases;
        }
        EXPECT_EQ(bases, sequence.size());
    }
    const Json without = Json::parse(Answer({{"sequence", sequence}}).body)["records"][0];
    EXPECT_FALSE(without["structures"][0].contains("radial_svg"));
}

}  // namespace
