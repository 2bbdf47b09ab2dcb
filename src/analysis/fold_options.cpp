/*
 * Turns the counting flags into the phrase that too-long messages quote, joining the names in the
 * array's fixed order, so that count and frequencies set together give "--count and --dot-plot".
 */
#include "analysis/fold_options.h"

#include <utility>

std::string Fold_Options::Counting_Options() const {
    std::string names;
    const std::pair<bool, const char*> counting[] = {{count, "--count"},
                                                     {uniform, "--uniform"},
                                                     {all, "--all"},
                                                     {mea, "--mea"},
                                                     {frequencies, "--dot-plot"}};
    for (const auto& [given, name] : counting) {
        if (!given) continue;
        if (!names.empty()) names += " and ";
        names += name;
    }
    return names;
}
