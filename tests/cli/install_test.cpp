/*
 * Checks what installing delivers and what it builds. The first test runs the build's install
 * script into a temporary prefix, then asks the installed program for its help, renders the manual
 * and calls the completion function, and holds the options named in the help against the other
 * two. The second installs nothing: it reads the commands make would run and the inputs ninja
 * lists for the install target.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli_harness.h"

namespace {

// Gives the words of text, one per line or blank.
std::set<std::string> Words_Of(const std::string& text) {
    // The set drops order and repeats, so comparisons depend only on which words occur.
    std::istringstream in(text);
    std::set<std::string> words;
    for (std::string word; in >> word;) words.insert(word);
    return words;
}

TEST(Install, PutsInTheProgramItsManualAndTheCompletionOfEveryOption) {
    // The build's own install script, with its list of installed files written here instead
    // of into the build folder.
    std::string script = Read_File(INSTALL_SCRIPT);
    const std::string folder = INSTALL_SCRIPT;
    // The text to find is a quote, the build folder with its last slash, and the manifest
    // variable. Cutting out the folder turns "/b/${CMAKE_INSTALL_MANIFEST}" into
    // "${CMAKE_INSTALL_MANIFEST}", a relative path that lands in the run's own folder.
    const std::string manifest = std::string(1, '"').append(folder, 0, folder.rfind('/') + 1);
    const std::size_t at = script.find(manifest + "${CMAKE_INSTALL_MANIFEST}\"");
    // Stops before the script runs if its wording has changed, as it would then write its list
    // into the build folder.
    ASSERT_NE(at, std::string::npos);
    script = script.substr(0, at).append(1, '"').append(script, at + manifest.size());
    // Only a failed cmake ends the script early, with status 9; a later failure shows in the
    // captured files. COMP_WORDS and COMP_CWORD are set as bash sets them when completing, and
    // COMPREPLY holds the answers. The first list goes to options.txt through the outer
    // redirection, the other two to files of their own.
    const Dialogue_Result result = Run_Shell(
        {{"install.cmake", script}}, "",
        "export HOME=\"$PWD\" LC_ALL=C; "
        "cmake -DCMAKE_INSTALL_PREFIX=\"$PWD/usr\" -P install.cmake > /dev/null || exit 9; "
        "usr/bin/rna_fold --help > help.txt; usr/bin/rna_fold --serve --help > serve_help.txt; "
        "groff -man -Tascii -ww -z usr/share/man/man1/rna_fold.1 2> groff.txt; "
        "MANPATH=\"$PWD/usr/share/man\" MANWIDTH=200 man rna_fold > man.txt 2>&1; "
        "bash -c 'source usr/share/bash-completion/completions/rna_fold; "
        "COMP_WORDS=(rna_fold -); COMP_CWORD=1; _rna_fold; printf \"%s\\n\" \"${COMPREPLY[@]}\"; "
        "COMP_WORDS=(rna_fold --format \"\"); COMP_CWORD=2; _rna_fold; "
        "printf \"%s\\n\" \"${COMPREPLY[@]}\" > formats.txt; "
        "COMP_WORDS=(rna_fold --serve -); COMP_CWORD=2; _rna_fold; "
        "printf \"%s\\n\" \"${COMPREPLY[@]}\" > serve_options.txt' > options.txt");
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    for (const std::string file : {"usr/bin/rna_fold", "usr/share/man/man1/rna_fold.1",
                                   "usr/share/bash-completion/completions/rna_fold"}) {
        EXPECT_EQ(result.after.count(file), 1U) << file << " was not installed";
    }
    EXPECT_EQ(result.after.at("groff.txt"), "") << "the manual page has mistakes";
    const std::string& manual = result.after.at("man.txt");
    for (const std::string section :
         {"NAME", "SYNOPSIS", "OPTIONS", "INPUT", "FORMATS", "EXIT STATUS", "EXAMPLES"}) {
        // The newlines on both sides demand a line holding just the heading, so the same word in
        // running text does not count.
        const std::string heading = std::string(1, '\n').append(section).append(1, '\n');
        EXPECT_NE(manual.find(heading), std::string::npos) << section;
    }

    // Every option the help shows is in the manual and completed.
    const std::set<std::string> completed = Words_Of(result.after.at("options.txt"));
    // An option must follow a blank, a comma or the start of the text, so "-loop" inside
    // "--min-loop" is not taken for one. The second group is the bare name.
    const std::regex option("(^|[ ,])(--?[a-zA-Z][a-zA-Z-]*)");
    std::istringstream help(result.after.at("help.txt"));
    std::size_t options = 0;
    // The empty body skips the help up to and including "Positionals:", and the next loop reads on
    // from there in the same stream.
    for (std::string line; std::getline(help, line) && line != "Positionals:";) {
    }
    for (std::string line; std::getline(help, line) && !line.starts_with("Folds");) {
        // Only the first 22 columns are searched, since the descriptions to their right may
        // mention other options.
        const std::string names = line.substr(0, std::min<std::size_t>(22, line.size()));
        for (std::sregex_iterator at(names.begin(), names.end(), option), end; at != end; ++at) {
            const std::string name = (*at)[2];
            SCOPED_TRACE(name);
            ++options;
            EXPECT_EQ(completed.count(name), 1U) << "not completed";
            EXPECT_NE(manual.find(name), std::string::npos) << "not in the manual";
        }
    }
    // Guards against passing on nothing: if the help's layout changed and the loops found no
    // options, none of the checks above would have run.
    EXPECT_GT(options, 20U);
    EXPECT_EQ(completed.count("--serve"), 1U) << "--serve is not completed";

    // Every option the server's help shows is in the manual and completed after --serve.
    const std::set<std::string> serveCompleted = Words_Of(result.after.at("serve_options.txt"));
    std::istringstream serveHelp(result.after.at("serve_help.txt"));
    std::size_t serveOptions = 0;
    for (std::string line; std::getline(serveHelp, line);) {
        if (!line.starts_with("  -")) continue;
        // The names end at the first double blank after the indent. Searching from 2 steps over
        // the indent itself: "  -x, --name  text" gives "  -x, --name".
        const std::string names = line.substr(0, line.find("  ", 2));
        for (std::sregex_iterator at(names.begin(), names.end(), option), end; at != end; ++at) {
            const std::string name = (*at)[2];
            SCOPED_TRACE("rna_fold --serve " + name);
            ++serveOptions;
            EXPECT_EQ(serveCompleted.count(name), 1U) << "not completed after --serve";
            EXPECT_NE(manual.find(name), std::string::npos) << "not in the manual";
        }
    }
    EXPECT_GT(serveOptions, 5U);
    // The formats must match exactly, with none extra. The parentheses keep the macro from
    // splitting its arguments at the commas inside the braces.
    EXPECT_EQ(Words_Of(result.after.at("formats.txt")),
              (std::set<std::string>{"db", "ct", "bpseq"}));
}

// make install builds what it installs and no test; make run shows the build's progress on
// standard error, where it never mixes with the dialogue's bytes. Both are read as make would
// run them (make -n), and the target make install builds by what ninja says it needs.
TEST(Install, MakeInstallBuildsOnlyWhatItInstallsAndMakeRunShowsItsBuild) {
    const std::string source = Shell_Quoted(SOURCE_DIR);
    const std::string build = Shell_Quoted(BUILD_DIR);
    // The commands are joined by &&, so a failure in any of them reaches the exit status checked
    // below.
    const Dialogue_Result result = Run_Shell(
        {}, "",
        "make -n -s -C " + source + " install PREFIX=/nowhere > install.txt && make -n -s -C " +
            source + " run > run.txt && ninja -C " + build +
            " -t query installed > direct.txt && ninja -C " + build +
            " -t inputs installed > inputs.txt");
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    // Gathers the build commands in file order, so builds[0] belongs to make install and builds[1]
    // to make run.
    std::vector<std::string> builds;
    for (const std::string file : {"install.txt", "run.txt"}) {
        std::istringstream lines(result.after.at(file));
        for (std::string line; std::getline(lines, line);) {
            if (line.find("cmake --build") != std::string::npos) builds.push_back(line);
        }
    }
    ASSERT_EQ(builds.size(), 2U) << result.after.at("install.txt") << result.after.at("run.txt");
    EXPECT_EQ(builds[0], "cmake --build --preset release --target installed");
    EXPECT_EQ(builds[1], "cmake --build --preset release --target rna_fold >&2");
    EXPECT_NE(result.after.at("install.txt").find("cmake --install build/release --prefix"),
              std::string::npos);

    const std::string& direct = result.after.at("direct.txt");
    // The blank before and the newline after make the whole path match; otherwise
    // bin/rna_fold_serve would pass for bin/rna_fold.
    for (const std::string installed : {" bin/rna_fold\n", " bin/rna_fold_serve\n"}) {
        EXPECT_NE(direct.find(installed), std::string::npos) << installed << " is not built";
    }
    // The inputs listing reaches through intermediate targets, so a test pulled in indirectly is
    // found as well.
    std::istringstream lines(direct + result.after.at("inputs.txt"));
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.find("tests/"), std::string::npos) << line << " is built for make install";
        EXPECT_EQ(line.find("gtest"), std::string::npos) << line << " is built for make install";
    }
}

}  // namespace
