#include "cli/picture_names.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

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

std::string Make_Picture_Folder(const std::string& folder) {
    std::error_code error;
    // A folder that another run made between a look and a creation is as good as made here,
    // so whether it is a folder is asked after every try. Every call takes an error code: a
    // name that cannot be looked at (a loop of links, a name too long, a parent the user may
    // not search) is said, never thrown.
    constexpr int tries = 3;
    for (int k = 0; k < tries; ++k) {
        std::error_code looked;
        if (std::filesystem::is_directory(folder, looked)) return {};
        error.clear();
        std::filesystem::create_directories(folder, error);
        if (std::filesystem::is_directory(folder, looked)) return {};
        if (!error && looked && looked != std::errc::no_such_file_or_directory) error = looked;
        if (error && error != std::errc::file_exists) break;
    }
    return "cannot create the folder " + folder + ": " +
           (error ? error.message() : "it exists and is not a folder");
}
