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
#include "analysis/table_views.h"
#include "api/api_request.h"
#include "input/text_records.h"
#include "model/hard_constraints.h"
#include "render/dot_plot.h"
#include "render/picture.h"
#include "render/structure_formats.h"
#include "system/machine.h"
#include "system/progress.h"
#include "traceback/exact_count.h"
#include "traceback/traceback_steps.h"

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

// Gives a position as the API writes it: 1-based, null for none (-1).
Json Position_Json(int32_t p) {
    return p >= 0 ? Json(p + 1) : Json(nullptr);
}

// Gives a value of the table as the API writes it: null where it holds none.
Json Value_Json(int32_t value) {
    return value >= 0 ? Json(value) : Json(nullptr);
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

// Gives the structure that a dot-bracket string of n characters writes; throws Refused when
// it is of another length or its brackets do not match.
RNA_2nd_Struct Struct_Of(const std::string& dotBracket, std::size_t n) {
    if (dotBracket.size() != n) {
        throw Refused("structure: it has " + std::to_string(dotBracket.size()) +
                      " characters for a sequence of " + std::to_string(n) + " bases");
    }
    RNA_2nd_Struct thisStruct;
    std::vector<int32_t> open;
    for (std::size_t p = 0; p < n; ++p) {
        if (dotBracket[p] == '(') {
            open.push_back(static_cast<int32_t>(p));
        } else if (dotBracket[p] == ')') {
            if (open.empty()) {
                throw Refused("structure: the ')' at position " + std::to_string(p + 1) +
                              " closes no '('");
            }
            thisStruct.push_back(Base_Pair{open.back(), static_cast<int32_t>(p), 0});
            open.pop_back();
        }
    }
    if (!open.empty()) {
        throw Refused("structure: the '(' at position " + std::to_string(open.back() + 1) +
                      " is never closed");
    }
    std::sort(thisStruct.begin(), thisStruct.end(), Less_By_I());
    return thisStruct;
}

// Gives the steps of a traceback with the choices at each, each choice with the number of
// optimal structures of the step's interval that take it.
Json Steps_Json(const OPT_Struct_Counts& counts, const std::vector<Traceback_Step>& steps) {
    Json all = Json::array();
    for (const Traceback_Step& step : steps) {
        Json choices = Json::array();
        const OPT_Struct_Counts::Node& node = counts.Node_At(step.node);
        for (int32_t c = node.firstChoice; c < node.endChoice; ++c) {
            const OPT_Struct_Counts::Choice& choice = counts.Choice_At(c);
            const Exact_Count ways = counts.Count_Of(choice.left) * counts.Count_Of(choice.inside);
            choices.push_back(
                {{"t", Position_Json(choice.t)}, {"count", exact_count::Decimal(ways)}});
        }
        all.push_back({{"i", step.i + 1},
                       {"j", step.j + 1},
                       {"t", Position_Json(counts.Choice_At(step.choice).t)},
                       {"count", exact_count::Decimal(counts.Count_Of(step.node))},
                       {"choices", std::move(choices)}});
    }
    return all;
}

// Gives the explanation of a cell of fold as the API writes it, whether the recurrence from
// the whole sequence reaches it when the fold holds every interval (full).
Json Cell_Json(const Cell_Explanation& cell, const Kept_Fold& fold, bool full) {
    Json candidates = Json::array();
    for (const Cell_Candidate& candidate : cell.candidates) {
        Json one = {{"t", Position_Json(candidate.t)},
                    {"left", Value_Json(candidate.left)},
                    {"inside", Value_Json(candidate.inside)},
                    {"value", Value_Json(candidate.value)},
                    {"best", candidate.best}};
        if (!candidate.count.empty()) one["count"] = candidate.count;
        candidates.push_back(std::move(one));
    }
    Json answer = {{"i", cell.i + 1},
                   {"j", cell.j + 1},
                   {"value", Value_Json(cell.value)},
                   {"candidates", std::move(candidates)}};
    // A constrained table (marks that ask for pairs) holds every interval, and null in it
    // means no structure meets the marks; the full one holds those the recurrence reaches from
    // the whole sequence.
    if (full) answer["reached"] = fold.Rule().Asks_For_Pairs() || fold.Opt(cell.i, cell.j) >= 0;
    if (!cell.count.empty()) answer["count"] = cell.count;
    return answer;
}

// Gives why a record of n bases gets no table of every cell under the options, empty when
// it gets one.
std::string Why_No_Table(std::size_t n, const Fold_Options& options) {
    if (options.Model().Limits_Span(static_cast<int64_t>(n))) {
        return "under max_span " + std::to_string(options.maxSpan) +
               " the fold keeps only the intervals of at most that many bases beside the "
               "prefixes, not the whole table";
    }
    if (n > mostTableBases) {
        return "the table is given cell by cell for records of at most " +
               std::to_string(mostTableBases) + " bases; this one has " + std::to_string(n) +
               ", and gets its overview and windows of full cells instead";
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
    Fold_Options options = request.options;
    const std::size_t n = sequence.size();
    const auto length = static_cast<int32_t>(n);
    const bool constrained = !record.constraint.empty();
    // Marks that only keep bases unpaired are folded, and reckoned, as no constraints are.
    const bool pairsAsked = !Hard_Constraints::Only_Unpaired(record.constraint);
    const bool branch = request.branchStep >= 0;
    // The traceback's steps and choices come from the counts.
    if (request.steps || branch) options.count = true;
    // Under a largest span that keeps pairs out, the fold holds the short intervals alone, so
    // it gives neither the table nor a window of it.
    const bool full = !options.Model().Limits_Span(length);
    const std::string noTable = request.table ? Why_No_Table(n, options) : std::string();
    const bool table = request.table && full;
    const bool window = request.windowI >= 0 && full;
    if (request.cellI >= 0 && request.cellJ >= length) {
        throw Refused(prefix + "cell: (" + std::to_string(request.cellI + 1) + ", " +
                      std::to_string(request.cellJ + 1) + ") lies outside the " +
                      std::to_string(n) + " bases");
    }
    if (window && (request.windowI >= length || request.windowJ >= length)) {
        throw Refused(prefix + "window: (" + std::to_string(request.windowI + 1) + ", " +
                      std::to_string(request.windowJ + 1) + ") lies outside the " +
                      std::to_string(n) + " bases");
    }
    // Each picture of a page, the dot plot above all, takes about as much as the answer's own.
    const std::size_t pictures = request.pictures ? 4 : 1;
    std::size_t needed = Needed_Bytes(n, options, pairsAsked);
    needed = Sum(needed, Product(Product(Product(options.structures + (branch ? 1 : 0), Sum(n, 1)),
                                         answerBytesPerBase),
                                 pictures));
    // A cell folds its own interval beside the fold, under the marks within it, which may
    // only keep bases unpaired even where the record's ask for pairs.
    if (request.cellI >= 0) {
        const std::size_t cellBases =
            static_cast<std::size_t>(request.cellJ) - static_cast<std::size_t>(request.cellI) + 1;
        needed = Sum(needed, std::max(Needed_Bytes(cellBases, options, pairsAsked),
                                      Needed_Bytes(cellBases, options, false)));
    }
    if (table) {
        const std::size_t side = std::min(n, mostTableBases);
        needed = Sum(needed, Product(Product(side, side), 2 * sizeof(Json)));
    }
    const Memory_Share share(service.memory, needed);
    if (!share.Held()) {
        if (Needed_Bytes(n, options, pairsAsked) <= service.memory.Left()) {
            throw Refused(prefix + "The answer is too large to give here: " +
                          std::to_string(options.structures) + " structures of " +
                          std::to_string(n) + " bases need about " + Rounded_Size(needed) + ".");
        }
        throw Refused(prefix + Too_Long_Text(n, options, apiFieldNames, "about", pairsAsked));
    }
    // Every view of the table reads this fold, the one that gave the structures, so they all
    // meet the record's constraints.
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

    // Gives one structure as the API writes it: its dot-bracket, pairs and picture, with
    // downloads its other formats, with pictures the page's, with steps its traceback.
    const auto structureJson = [&](const RNA_2nd_Struct& thisStruct, bool withSteps) {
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
        if (withSteps) {
            std::vector<Traceback_Step> steps;
            if (Traceback_Steps(fold.Counts(), thisStruct, length, steps)) {
                one["steps"] = Steps_Json(fold.Counts(), steps);
            }
        }
        return one;
    };

    Json answer = {{"header", record.header},
                   {"sequence", sequence},
                   {"length", n},
                   {"pairs", folded.maxPairs}};
    if (constrained) answer["constraint"] = record.constraint;
    if (options.count) answer["count"] = folded.optimalCount;
    Json structures = Json::array();
    for (const RNA_2nd_Struct& thisStruct : folded.structures) {
        structures.push_back(structureJson(thisStruct, request.steps));
    }
    answer["structures"] = std::move(structures);
    if (options.frequencies) {
        Json frequencies = Json::array();
        for (const Pair_Frequency& pair : folded.frequencies) {
            frequencies.push_back({pair.i + 1, pair.j + 1, pair.frequency});
        }
        answer["frequencies"] = std::move(frequencies);
    }
    if (table && n <= mostTableBases) answer["table"] = Opt_Rows_Of(fold);
    if (!noTable.empty()) answer["no_table"] = noTable;
    if (table && n <= mostFillBases) {
        std::vector<std::vector<int32_t>> rows;
        std::string message;
        if (!Every_Opt(fold, 1, needed, rows, message)) throw Refused(prefix + message);
        Json fill = Json::array();
        for (const std::vector<int32_t>& row : rows) {
            Json values = Json::array();
            for (const int32_t value : row) values.push_back(Value_Json(value));
            fill.push_back(std::move(values));
        }
        answer["fill"] = std::move(fill);
    }
    if (table && n > mostCellBases) {
        const Table_Overview overview = Overview_Of(fold, overviewPixels);
        Json starts = Json::array();
        for (const int32_t start : overview.starts) starts.push_back(start + 1);
        Json pixels = Json::array();
        for (int32_t a = 0; a < overview.pixels; ++a) {
            Json row = Json::array();
            for (int32_t b = 0; b < overview.pixels; ++b) {
                row.push_back(
                    Value_Json(overview.values[static_cast<std::size_t>(a) * overview.pixels + b]));
            }
            pixels.push_back(std::move(row));
        }
        answer["overview"] = {{"starts", std::move(starts)}, {"values", std::move(pixels)}};
    }
    if (window) {
        Json rows = Json::array();
        for (int32_t i = request.windowI; i < std::min(length, request.windowI + windowCells);
             ++i) {
            Json row = Json::array();
            for (int32_t j = request.windowJ; j < std::min(length, request.windowJ + windowCells);
                 ++j) {
                row.push_back(j >= i ? Value_Json(fold.Opt(i, j)) : Json(nullptr));
            }
            rows.push_back(std::move(row));
        }
        answer["window"] = {
            {"i", request.windowI + 1}, {"j", request.windowJ + 1}, {"rows", std::move(rows)}};
    }
    if (request.cellI >= 0) {
        Cell_Explanation cell;
        std::string message;
        if (!Explain_Cell(fold, request.cellI, request.cellJ, Fair_Threads(service), needed, cell,
                          message)) {
            throw Refused(prefix + message);
        }
        answer["cell"] = Cell_Json(cell, fold, full);
    }
    if (branch) {
        const RNA_2nd_Struct given = Struct_Of(request.structure, n);
        const OPT_Struct_Counts& counts = fold.Counts();
        std::vector<Traceback_Step> steps;
        if (!Traceback_Steps(counts, given, length, steps)) {
            throw Refused(prefix + "structure: it is not an optimal structure of the sequence");
        }
        if (request.branchStep >= static_cast<int64_t>(steps.size())) {
            throw Refused(prefix + "branch: the structure's traceback has " +
                          std::to_string(steps.size()) + " steps, not " +
                          std::to_string(request.branchStep + 1));
        }
        const Traceback_Step& step = steps[static_cast<std::size_t>(request.branchStep)];
        const OPT_Struct_Counts::Node& node = counts.Node_At(step.node);
        int32_t choice = -1;
        for (int32_t c = node.firstChoice; c < node.endChoice; ++c) {
            if (counts.Choice_At(c).t == request.branchT) choice = c;
        }
        if (choice < 0) {
            throw Refused(prefix + "branch: at step " + std::to_string(request.branchStep + 1) +
                          " no optimal structure of (" + std::to_string(step.i + 1) + ", " +
                          std::to_string(step.j + 1) + ") " +
                          (request.branchT < 0
                               ? std::string("leaves j unpaired")
                               : "pairs j with " + std::to_string(request.branchT + 1)));
        }
        RNA_2nd_Struct branched;
        Branch_OPT_Struct(counts, given, length, static_cast<std::size_t>(request.branchStep),
                          choice, branched);
        answer["branched"] = structureJson(branched, true);
    }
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
        if (records.size() > 1 &&
            (request.cellI >= 0 || request.windowI >= 0 || !request.structure.empty())) {
            return {400, Error_Body("cell, window and structure ask about one record; the "
                                    "sequence holds " +
                                    std::to_string(records.size()))};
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
