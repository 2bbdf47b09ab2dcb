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

}  // namespace
