#include "api/fold_answer.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "analysis/fold_sequence.h"
#include "analysis/kept_fold.h"
#include "api/api_request.h"
#include "input/text_records.h"
#include "render/dot_plot.h"
#include "render/picture.h"
#include "render/structure_formats.h"
#include "system/machine.h"
#include "system/progress.h"

namespace {

using Json = nlohmann::json;

// The header of a text without any '>'.
constexpr const char* plainName = "sequence";

// About how many bytes of answer each base of each structure takes: its dot-bracket, its
// share of the picture and, with downloads, of the CT and BPSEQ blocks.
constexpr std::size_t answerBytesPerBase = 160;

// Thrown for a request that cannot be answered; its text is the message.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Gives a + b, or the largest size_t when that does not fit.
std::size_t Sum(std::size_t a, std::size_t b) {
    return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max()
                                                           : a + b;
}

// Gives a * b, or the largest size_t when that does not fit.
std::size_t Product(std::size_t a, std::size_t b) {
    return b != 0 && a > std::numeric_limits<std::size_t>::max() / b
               ? std::numeric_limits<std::size_t>::max()
               : a * b;
}

// Gives true for a letter that stands for a base or a gap in a pasted sequence: A, C, G, U,
// T, the IUPAC codes of several bases, '-' and '.'; the reader has made them upper case.
bool Is_Sequence_Letter(char c) {
    static constexpr std::string_view letters = "ACGUTRYSWKMBDHVN-.";
    return letters.find(c) != std::string_view::npos;
}

// Gives what a record is called in a message about it: nothing when it is the only one.
std::string Record_Prefix(const Sequence_Record& record, std::size_t records) {
    return records > 1 ? "record \"" + record.header + "\": " : "";
}

// Gives the picture of one structure in the layout asked.
std::string Structure_Picture(Picture_Layout layout, const std::string& title,
                              const std::string& sequence, const RNA_2nd_Struct& thisStruct,
                              bool linked = false) {
    std::ostringstream picture;
    Write_Picture(picture, layout, title, sequence, thisStruct, linked);
    return std::move(picture).str();
}

// Gives OPT(i, j) of every interval of the sequence of fold, from its table, row i holding
// j = i .. n - 1, null where the table keeps no value: an interval the fill does not reach, or
// one no structure of which meets the constraints.
Json Opt_Rows_Of(const Kept_Fold& fold) {
    const auto n = static_cast<int32_t>(fold.Sequence().size());
    Json rows = Json::array();
    for (int32_t i = 0; i < n; ++i) {
        Json row = Json::array();
        for (int32_t j = i; j < n; ++j) {
            const int32_t value = fold.Opt(i, j);
            row.push_back(value >= 0 ? Json(value) : Json(nullptr));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Gives why a record of n bases gets no table under the options, empty when it gets one.
std::string Why_No_Table(std::size_t n, const Fold_Options& options) {
    if (n > mostTableBases) {
        return "the table is given for records of at most " + std::to_string(mostTableBases) +
               " bases, to be read cell by cell; this one has " + std::to_string(n);
    }
    if (options.Model().Limits_Span(static_cast<int64_t>(n))) {
        return "under max_span " + std::to_string(options.maxSpan) +
               " the fold keeps only the intervals of at most that many bases beside the "
               "prefixes, not the whole table";
    }
    return {};
}

// Gives the threads one fill may use while others run beside it.
int32_t Fair_Threads(const Fold_Service& service) {
    return std::max<int32_t>(1, service.cores / std::max<int32_t>(1, service.running.load()));
}

// Counts one running fill for as long as it lives.
class Running_Fill {
  public:
    explicit Running_Fill(Fold_Service& service) : service(service) { ++service.running; }
    ~Running_Fill() { --service.running; }
    Running_Fill(const Running_Fill&) = delete;
    Running_Fill& operator=(const Running_Fill&) = delete;

  private:
    Fold_Service& service;
};

// Gives the answer for one record, or throws Refused with the message for it.
Json Answer_Record(const Sequence_Record& record, std::size_t records, const Fold_Request& request,
                   Fold_Service& service) {
    const std::string prefix = Record_Prefix(record, records);
    const std::string& sequence = record.sequence;
    for (std::size_t p = 0; p < sequence.size(); ++p) {
        if (!Is_Sequence_Letter(sequence[p])) {
            throw Refused(prefix + "'" + std::string(1, sequence[p]) + "' at position " +
                          std::to_string(p + 1) +
                          " is not a base: a sequence holds A, C, G, U or T, the IUPAC codes "
                          "(such as N) and gaps ('-', '.')");
        }
    }
    const Fold_Options& options = request.options;
    const std::size_t n = sequence.size();
    const bool constrained = !record.constraint.empty();
    const std::string noTable = request.table ? Why_No_Table(n, options) : std::string();
    const bool table = request.table && noTable.empty();
    // Each picture of a page, the dot plot above all, takes about as much as the answer's own.
    const std::size_t pictures = request.pictures ? 4 : 1;
    std::size_t needed = Needed_Bytes(n, options, constrained);
    needed =
        Sum(needed,
            Product(Product(Product(options.structures, Sum(n, 1)), answerBytesPerBase), pictures));
    if (table) needed = Sum(needed, Product(Product(n, n), 2 * sizeof(Json)));
    const Memory_Share share(service.memory, needed);
    if (!share.Held()) {
        if (Needed_Bytes(n, options, constrained) <= service.memory.Left()) {
            throw Refused(prefix + "The answer is too large to give here: " +
                          std::to_string(options.structures) + " structures of " +
                          std::to_string(n) + " bases need about " + Rounded_Size(needed) + ".");
        }
        throw Refused(prefix + Too_Long_Text(n, options, apiFieldNames, "about", constrained));
    }
    Kept_Fold fold(apiFieldNames);
    Fold_Result folded;
    {
        const Running_Fill running(service);
        // Shows nothing; the first fill of a server waits at a test's hold, as every fill does.
        Fill_Progress hold(nullptr, std::chrono::milliseconds(0), n);
        folded = Fold_Into(fold, {record.header, sequence, record.constraint}, options,
                           Fair_Threads(service), needed, std::ref(hold));
    }
    if (!folded.Folded()) throw Refused(prefix + folded.message);

    Json answer = {{"header", record.header},
                   {"sequence", sequence},
                   {"length", n},
                   {"pairs", folded.maxPairs}};
    if (constrained) answer["constraint"] = record.constraint;
    if (options.count) answer["count"] = folded.optimalCount;
    Json structures = Json::array();
    for (const RNA_2nd_Struct& thisStruct : folded.structures) {
        Json one = {
            {"dot_bracket", Dot_Bracket(thisStruct, n)},
            {"pairs", thisStruct.size()},
            {"svg", Structure_Picture(request.layout, record.header, sequence, thisStruct)}};
        if (request.downloads) {
            std::ostringstream ct;
            Write_Ct(ct, record.header, sequence, thisStruct);
            std::ostringstream bpseq;
            Write_Bpseq(bpseq, record.header, sequence, thisStruct);
            one["ct"] = std::move(ct).str();
            one["bpseq"] = std::move(bpseq).str();
        }
        if (request.pictures) {
            one["arc_svg"] =
                Structure_Picture(Picture_Layout::Arc, record.header, sequence, thisStruct, true);
            one["radial_svg"] = Structure_Picture(Picture_Layout::Radial, record.header, sequence,
                                                  thisStruct, true);
            if (options.frequencies) {
                std::ostringstream dots;
                Write_Dot_Plot_Svg(dots, record.header, sequence, folded.optimalCount,
                                   folded.frequencies, thisStruct, true);
                one["dot_plot_svg"] = std::move(dots).str();
            }
        }
        structures.push_back(std::move(one));
    }
    answer["structures"] = std::move(structures);
    if (options.frequencies) {
        Json frequencies = Json::array();
        for (const Pair_Frequency& pair : folded.frequencies) {
            frequencies.push_back({pair.i + 1, pair.j + 1, pair.frequency});
        }
        answer["frequencies"] = std::move(frequencies);
    }
    if (table) answer["table"] = Opt_Rows_Of(fold);
    if (!noTable.empty()) answer["no_table"] = noTable;
    return answer;
}

}  // namespace

std::string Error_Body(const std::string& message) {
    return Json{{"error", message}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Api_Answer Answer_Fold_Request(const std::string& body, Fold_Service& service) {
    try {
        Fold_Request request;
        std::string error;
        if (!Parse_Fold_Request(body, request, error)) return {400, Error_Body(error)};
        std::vector<Sequence_Record> records;
        if (!Read_Text_Records(request.text, plainName, records, error)) {
            return {400, Error_Body("sequence: " + error)};
        }
        const bool blank = std::all_of(records.begin(), records.end(),
                                       [](const Sequence_Record& r) { return r.length == 0; });
        if (records.empty() ||
            (records.size() == 1 && blank && records.front().header == plainName)) {
            return {400, Error_Body("sequence: no bases given")};
        }
        Json answers = Json::array();
        for (const Sequence_Record& record : records) {
            answers.push_back(Answer_Record(record, records.size(), request, service));
        }
        return {200, Json{{"records", std::move(answers)}}.dump(-1, ' ', false,
                                                                Json::error_handler_t::replace)};
    } catch (const Refused& refused) {
        return {400, Error_Body(refused.what())};
    } catch (const std::bad_alloc&) {
        return {503, Error_Body("the server has no memory left for this request")};
    } catch (const std::exception& failed) {
        return {500, Error_Body(std::string("the request failed: ") + failed.what())};
    }
}
