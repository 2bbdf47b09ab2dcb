#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "api/memory_ledger.h"

// What the analyses of one server share: the memory they may take and the cores they run on.
struct Fold_Service {
    Memory_Ledger& memory;
    // The cores the fills of all requests share.
    int32_t cores = 1;
    // The fills running now, each given a fair part of the cores.
    std::atomic<int32_t> running{0};
};

// One answer of the fold API: its HTTP status and its JSON body.
struct Api_Answer {
    int status = 200;
    std::string body;
};

// Gives the JSON body {"error": message}.
std::string Error_Body(const std::string& message);

// Answers one request body of the fold API: 200 with {"records": [...]} holding, for each
// record of the request's text, its header, sequence, length, pairs, count (when asked),
// structures (dot-bracket, pairs and picture of each) and frequencies (when asked); 400 with
// {"error": message} for a body that is not as asked, a text that is no sequence, or a
// record that cannot be analysed, above all one too long for the memory service leaves.
// Never throws; a failed request gives back all it took.
Api_Answer Answer_Fold_Request(const std::string& body, Fold_Service& service);
