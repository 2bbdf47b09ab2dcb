#include "cli/picture_names.h"

std::string Picture_Stem(const std::string& header) {
    std::string stem = header.substr(0, header.find_first_of(" \t"));
    for (char& c : stem) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!kept) c = '_';
    }
    return stem.empty() ? "record" : stem;
}

std::string Picture_Names::Unique_Name(const std::string& header) {
    const std::string stem = Picture_Stem(header);
    std::string name = stem;
    for (int copy = 2; !used.insert(name).second; ++copy) {
        name = stem + "-" + std::to_string(copy);
    }
    return name;
}
