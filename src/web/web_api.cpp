// The fold API inside a web page: the same answers the server gives to POST /api/fold, for
// the page's worker, through embind.

#include <emscripten/bind.h>
#include <emscripten/threading.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "api/fold_answer.h"
#include "api/memory_ledger.h"
#include "system/machine.h"

namespace {

// The threads a fill may take: the workers started with the module where it has threads,
// else one, as on a machine where no thread can start.
int32_t Page_Cores() {
#if defined(__EMSCRIPTEN_PTHREADS__)
    return std::max(1, std::min(emscripten_num_logical_cores(), RNA_FOLD_WEB_THREADS));
#else
    return 1;
#endif
}

// Gives the answer to one request body of the fold API: {status, body}, as the server would
// send them. Folds one request at a time, as the page's worker asks.
emscripten::val Answer_Fold(const std::string& body) {
    static Memory_Ledger ledger(std::numeric_limits<std::size_t>::max(),
                                [] { return Available_Memory_Bytes(); });
    static Fold_Service service{ledger, Page_Cores()};
    const Api_Answer answer = Answer_Fold_Request(body, service);
    emscripten::val result = emscripten::val::object();
    result.set("status", answer.status);
    result.set("body", answer.body);
    return result;
}

}  // namespace

EMSCRIPTEN_BINDINGS(rna_fold) {
    emscripten::function("answerFold", &Answer_Fold);
}
