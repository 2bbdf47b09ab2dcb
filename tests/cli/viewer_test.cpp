#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "cli_harness.h"

namespace {

// VARNA's command-line renderer, as Debian installs it, run without a display; the JVM keeps
// its preferences, temporary files and performance data inside the test's folder.
const std::string varnaJar = "/usr/share/java/varna.jar";
const std::string varna =
    "HOME=\"$PWD\" java -XX:-UsePerfData -Djava.awt.headless=true -Duser.home=\"$PWD\" "
    "-Djava.io.tmpdir=\"$PWD\" -cp " +
    varnaJar + " fr.orsay.lri.varna.applications.VARNAcmd";

TEST(Viewers, VarnaDrawsEveryFileOfAMultiStructureRun) {
    ASSERT_TRUE(std::filesystem::exists(varnaJar))
        << "VARNA is missing: scripts/install-packages.sh installs it";
    const std::string trna = Read_File(EXAMPLES_DIR "/trna_CP001399_1388329.txt");
    const Folder_Setup setup = {
        {"r.fa", ">trna transfer RNA 1 2 3\n" + trna + ">hairpin\nGGGAAAUCCCAAGGAAACCUU\n"}};
    // Each file drawn into FILE.svg, VARNA's own words into FILE.log, and a failure said.
    const Dialogue_Result result = Run_Shell(
        setup, "",
        "\"$RNA_FOLD\" -n 3 --count --no-score --ct ct --bpseq bpseq r.fa > r.db || exit 9; "
        "for f in r.db ct/*.ct bpseq/*.bpseq; do " +
            varna + " -i \"$f\" -o \"$f.svg\" > \"$f.log\" 2>&1 || echo \"$f: $?\"; done");
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput, "") << "VARNA failed";

    const std::string trnaBases = trna.substr(0, trna.find('\n'));
    const std::string hairpinBases = "GGGAAAUCCCAAGGAAACCUU";
    std::vector<std::pair<std::string, std::string>> drawn = {{"r.db", trnaBases}};
    for (const std::string k : {"1", "2", "3"}) {
        drawn.emplace_back("ct/trna_" + k + ".ct", trnaBases);
        drawn.emplace_back("bpseq/trna_" + k + ".bpseq", trnaBases);
        drawn.emplace_back("ct/hairpin_" + k + ".ct", hairpinBases);
        drawn.emplace_back("bpseq/hairpin_" + k + ".bpseq", hairpinBases);
    }
    for (const auto& [file, bases] : drawn) {
        SCOPED_TRACE(file);
        ASSERT_EQ(result.after.count(file + ".svg"), 1U)
            << "no picture; VARNA said:\n"
            << (result.after.count(file + ".log") > 0 ? result.after.at(file + ".log") : "");
        pugi::xml_document picture;
        ASSERT_TRUE(picture.load_string(result.after.at(file + ".svg").c_str()));
        // Each base is drawn as its letter, in order, and so is any character VARNA took for
        // one (a pair count read as part of the structure); a blank picture has none.
        std::string letters;
        for (const pugi::xpath_node& text : picture.select_nodes("//text")) {
            const std::string said = text.node().child_value();
            if (said.size() == 1 && std::isdigit(static_cast<unsigned char>(said[0])) == 0) {
                letters += said;
            }
        }
        EXPECT_EQ(letters, bases);
    }
}

}  // namespace
