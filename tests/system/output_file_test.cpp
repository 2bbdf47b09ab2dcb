/*
 * Checks that Atomic_Output_File either puts a complete new file in place on Commit or leaves the
 * folder as it was. Nearly every test follows one path: prepare a temporary folder, open the file,
 * write to its stream, commit or not, then compare the folder's full listing, so that a forgotten
 * temporary shows up as well as a wrong content. Attempts that change the user or a resource
 * limit, or that end by a signal, run in a forked child, because the test process could not undo
 * them.
 */
#include "system/output_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Shorter than 100 bytes, so Entries lists it word for word, while newContent appears as its
// summary.
const std::string oldContent = "the earlier answer\n";
// 100001 bytes, far beyond the limit of 1000 that the write error test sets.
const std::string newContent = std::string(100000, 'n') + "\n";

// The two ways to hold the unfinished file; a test that loops over them expects the same outcome
// from both.
const struct {
    const char* name;
    Temporary_Kind kind;
} kinds[] = {{"unnamed where possible", Temporary_Kind::Unnamed_If_Possible},
             {"named", Temporary_Kind::Named}};

// Gives a long content short enough for a failure message.
std::string Summary(const std::string& content) {
    // Equal summaries stand for equal contents. The hash is compared only within one run, as
    // std::hash need not give the same value in another.
    return std::to_string(content.size()) + " bytes, hash " +
           std::to_string(std::hash<std::string>{}(content));
}

// Gives every entry of a folder, hidden ones included, with a file's content (summed up when
// long) or a link's target.
std::map<std::string, std::string> Entries(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Asked first because is_regular_file follows links and would list a link to a file as
        // that file's content. The target is given as stored, not resolved.
        if (entry.is_symlink()) {
            entries[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            const std::string content = Read_File(entry.path());
            entries[name] = content.size() < 100 ? content : Summary(content);
        } else {
            // Folders and FIFOs are named without being opened, since opening a FIFO to read waits
            // for a writer.
            entries[name] = "(not a file)";
        }
    }
    return entries;
}

// Follows links. The mask drops the file type and keeps the permissions with the set-user-ID,
// set-group-ID and sticky bits; when stat fails, the zeroed status gives 0.
mode_t Mode_Of(const fs::path& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TEST(Atomic_Output_File, CommitReplacesTheFileWholeAndLeavesNothingElse) {
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const Temp_Folder folder;
        const fs::path answer = folder.path / "ANS_x";
        Write_File(answer, oldContent);
        // A mode other than the usual 0644 of a new file, so that the check at the end can tell a
        // kept mode from a default one.
        chmod(answer.c_str(), 0640);
        {
            Atomic_Output_File file(answer.string(), kind.kind);
            ASSERT_TRUE(file.Is_Open());
            // The flush sends the bytes out of the stream's buffer, so the next check would notice
            // if they went straight into the answer.
            file.Stream() << newContent << std::flush;
            EXPECT_EQ(Read_File(answer), oldContent) << "replaced before Commit";
            EXPECT_TRUE(file.Commit());
        }
        // The file object is gone by now, so the listing also covers what its destructor leaves
        // behind.
        EXPECT_EQ(Entries(folder.path),
                  (std::map<std::string, std::string>{{"ANS_x", Summary(newContent)}}));
        EXPECT_EQ(Mode_Of(answer), 0640u) << "the old file's permissions are kept";
    }
}

TEST(Atomic_Output_File, NewFileAppearsOnlyOnCommit) {
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const Temp_Folder folder;
        const fs::path answer = folder.path / "ANS_x";
        Atomic_Output_File file(answer.string(), kind.kind);
        ASSERT_TRUE(file.Is_Open());
        file.Stream() << newContent;
        EXPECT_FALSE(fs::exists(answer));
        EXPECT_TRUE(file.Commit());
        // The object still lives here, so Commit alone must have left no temporary.
        EXPECT_EQ(Entries(folder.path),
                  (std::map<std::string, std::string>{{"ANS_x", Summary(newContent)}}));
    }
}

TEST(Atomic_Output_File, WithoutCommitTheOldFileStaysAndNothingIsLeft) {
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const Temp_Folder folder;
        Write_File(folder.path / "ANS_x", oldContent);
        {
            // The block ends without Commit, which leaves the cleaning up to the destructor.
            Atomic_Output_File file(folder.File("ANS_x"), kind.kind);
            ASSERT_TRUE(file.Is_Open());
            file.Stream() << newContent;
        }
        EXPECT_EQ(Entries(folder.path),
                  (std::map<std::string, std::string>{{"ANS_x", oldContent}}));
    }
}

TEST(Atomic_Output_File, LinkIsFollowedAndStaysALink) {
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const Temp_Folder folder;
        fs::create_directory(folder.path / "kept");
        Write_File(folder.path / "kept" / "answer", oldContent);
        // The target is relative to the link's folder, not to the working directory. Both folders
        // are listed below, since the temporary could have been left in either.
        fs::create_symlink("kept/answer", folder.path / "ANS_x");
        Atomic_Output_File file(folder.File("ANS_x"), kind.kind);
        ASSERT_TRUE(file.Is_Open());
        file.Stream() << newContent;
        EXPECT_TRUE(file.Commit());
        EXPECT_EQ(Entries(folder.path),
                  (std::map<std::string, std::string>{{"ANS_x", "-> kept/answer"},
                                                      {"kept", "(not a file)"}}));
        EXPECT_EQ(Entries(folder.path / "kept"),
                  (std::map<std::string, std::string>{{"answer", Summary(newContent)}}));
    }
}

// Each case puts an obstacle at the name and expects both a failed open and a failed Commit.
// Comparing the listings before and after also shows that no link's target was created and no
// obstacle removed.
TEST(Atomic_Output_File, NameThatCannotBeReplacedIsNotOpenAndNothingChanges) {
    const struct {
        std::string name;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"a folder", [](const fs::path& at) { fs::create_directory(at); }},
        {"a FIFO", [](const fs::path& at) { mkfifo(at.c_str(), 0644); }},
        {"a link to a folder",
         [](const fs::path& at) {
             fs::create_directory(at.parent_path() / "elsewhere");
             fs::create_symlink("elsewhere", at);
         }},
        {"a link into a missing folder",
         [](const fs::path& at) { fs::create_symlink("missing/answer", at); }},
        {"a link to itself", [](const fs::path& at) { fs::create_symlink("ANS_x", at); }},
        {"inside a missing folder", [](const fs::path&) {}},
    };
    for (const auto& kind : kinds) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
            const Temp_Folder folder;
            const fs::path at = folder.path / "ANS_x";
            c.make(at);
            const auto before = Entries(folder.path);
            // The last case is recognised by its text, which must stay equal to the one in the
            // table; otherwise it would try a free name in an existing folder, which can be
            // opened.
            const fs::path name =
                c.name == "inside a missing folder" ? folder.path / "no" / "ANS_x" : at;
            Atomic_Output_File file(name.string(), kind.kind);
            EXPECT_FALSE(file.Is_Open());
            EXPECT_FALSE(file.Commit());
            EXPECT_EQ(Entries(folder.path), before);
        }
    }
}

// Runs body in a child process and gives its wait status.
int In_Child(const std::function<int()>& body) {
    const pid_t child = fork();
    // _exit ends the child without running the destructors of the caller's objects, so the child's
    // copy of Temp_Folder does not delete the folder the parent still needs. It also keeps the
    // child from going on with the remaining tests.
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST(Atomic_Output_File, WithoutWritePermissionNothingIsOpenedAndNothingChanges) {
    // Root may write anywhere, so the attempts run in a child that gives up root first.
    constexpr uid_t nobody = 65534;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const Temp_Folder folder;
        fs::create_directory(folder.path / "closed");
        fs::create_directory(folder.path / "open");
        Write_File(folder.path / "closed" / "ANS_x", oldContent);
        Write_File(folder.path / "open" / "ANS_x", oldContent);
        // In closed, others may not create or replace entries. In open anyone may, and there a
        // rename over ANS_x would succeed whatever the file's own mode, so only a check of that
        // mode, 0444, can refuse it.
        chmod((folder.path / "closed").c_str(), 0755);
        chmod((folder.path / "open").c_str(), 0777);
        chmod((folder.path / "open" / "ANS_x").c_str(), 0444);
        const int status = In_Child([&] {
            // For root, setuid changes the real, effective and saved user at once and cannot be
            // taken back. Exit code 2 means that this step failed, 3 that a file was opened
            // against the rules.
            if (geteuid() == 0 && setuid(nobody) != 0) return 2;
            for (const char* name : {"closed/ANS_x", "closed/ANS_new", "open/ANS_x"}) {
                Atomic_Output_File file((folder.path / name).string(), kind.kind);
                if (file.Is_Open()) return 3;
            }
            return 0;
        });
        // The message shows the raw wait status, which on Linux holds the exit code times 256:
        // code 3 appears as 768.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(Entries(folder.path / "closed"),
                  (std::map<std::string, std::string>{{"ANS_x", oldContent}}));
        EXPECT_EQ(Entries(folder.path / "open"),
                  (std::map<std::string, std::string>{{"ANS_x", oldContent}}));
    }
}

TEST(Atomic_Output_File, WriteErrorGivesFalseAndLeavesTheOldFileAlone) {
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const Temp_Folder folder;
        Write_File(folder.path / "ANS_x", oldContent);
        const int status = In_Child([&] {
            // Past the file-size limit a write fails with EFBIG instead of ending the process.
            const rlimit small{1000, 1000};
            // The limit holds for the child only, so the parent and the later tests can still
            // write files of any size.
            setrlimit(RLIMIT_FSIZE, &small);
            Atomic_Output_File file(folder.File("ANS_x"), kind.kind);
            if (!file.Is_Open()) return 2;
            file.Stream() << newContent;
            // The object is destroyed as the body returns, before the child exits, so a named
            // temporary must be gone when the parent lists the folder.
            return file.Commit() ? 3 : 0;
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(Entries(folder.path),
                  (std::map<std::string, std::string>{{"ANS_x", oldContent}}));
    }
}

// Only the named kind is tried, as a file without a name leaves no entry to remove. A signal's
// default action runs no destructor, so the removal has to happen while the signal is handled.
TEST(Atomic_Output_File, SignalThatEndsTheProgramRemovesANamedTemporary) {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(strsignal(signalNumber));
        const Temp_Folder folder;
        Write_File(folder.path / "ANS_x", oldContent);
        // Carries one byte from the child once its file is open, so the signal cannot arrive
        // before there is a temporary to remove.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        if (child == 0) {
            Atomic_Output_File file(folder.File("ANS_x"), Temporary_Kind::Named);
            file.Stream() << newContent;
            const char byte = file.Is_Open() ? 'y' : 'n';
            if (write(ready[1], &byte, 1) != 1) _exit(1);
            while (true) pause();
        }
        // With the parent's own write end closed, read reports the end of the pipe if the child
        // dies early, instead of waiting for ever.
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        ASSERT_EQ(byte, 'y');
        // The two entries are ANS_x and the temporary.
        EXPECT_EQ(Entries(folder.path).size(), 2u)
            << "the temporary has a name while it is written";
        kill(child, signalNumber);
        int status = 0;
        // Waiting for the child's end comes before the listing, so its cleaning up is over by
        // then.
        waitpid(child, &status, 0);
        // The child must still end by the signal itself and not by an ordinary exit, so that a
        // shell or parent process sees the true cause.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
        EXPECT_EQ(Entries(folder.path),
                  (std::map<std::string, std::string>{{"ANS_x", oldContent}}));
    }
}

// Each obstacle must be refused with its own reason. The link to nothing counts as a link and not
// as a free name; following it would create victim, which the comparison of listings would show.
TEST(Atomic_Output_File, RulesThatKeepWhatIsThereRefuseItByKindAndWriteNothing) {
    const Output_Rules keepAll{false, false, {}};
    const struct {
        std::string name;
        std::function<void(const fs::path&)> make;
        Output_Refusal refusal;
    } cases[] = {
        {"a link, also to nothing", [](const fs::path& at) { fs::create_symlink("victim", at); },
         Output_Refusal::Link},
        {"a link to a file",
         [](const fs::path& at) {
             // Gives the link a real target, whose content the listing also compares.
             Write_File(at.parent_path() / "victim", oldContent);
             fs::create_symlink("victim", at);
         },
         Output_Refusal::Link},
        {"a FIFO", [](const fs::path& at) { mkfifo(at.c_str(), 0644); },
         Output_Refusal::Not_A_Regular_File},
        {"a folder", [](const fs::path& at) { fs::create_directory(at); },
         Output_Refusal::Not_A_Regular_File},
        {"a file", [](const fs::path& at) { Write_File(at, oldContent); }, Output_Refusal::Taken},
    };
    for (const auto& kind : kinds) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
            const Temp_Folder folder;
            c.make(folder.path / "pic_1.svg");
            const auto before = Entries(folder.path);
            {
                Atomic_Output_File file(folder.File("pic_1.svg"), kind.kind, keepAll);
                EXPECT_FALSE(file.Is_Open());
                EXPECT_EQ(file.Refusal(), c.refusal);
                EXPECT_FALSE(file.Commit());
            }
            EXPECT_EQ(Entries(folder.path), before);
        }
    }
}

// The name is free when the file is opened, so the refusal can only come from a check made at
// Commit, and Refusal must report it from then on.
TEST(Atomic_Output_File, FileThatAppearsBeforeCommitIsNeverReplaced) {
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const Temp_Folder folder;
        Atomic_Output_File file(folder.File("pic_1.svg"), kind.kind, {false, false, {}});
        ASSERT_TRUE(file.Is_Open());
        file.Stream() << newContent;
        // Another run takes the name meanwhile; then a link is planted instead.
        Write_File(folder.path / "pic_1.svg", oldContent);
        EXPECT_FALSE(file.Commit());
        EXPECT_EQ(file.Refusal(), Output_Refusal::Taken);
        // Listed while the object still lives, so the refused Commit must already have removed its
        // temporary.
        EXPECT_EQ(Entries(folder.path),
                  (std::map<std::string, std::string>{{"pic_1.svg", oldContent}}));

        Atomic_Output_File second(folder.File("pic_2.svg"), kind.kind, {false, false, {}});
        ASSERT_TRUE(second.Is_Open());
        second.Stream() << newContent;
        fs::create_symlink("pic_1.svg", folder.path / "pic_2.svg");
        EXPECT_FALSE(second.Commit());
        EXPECT_EQ(second.Refusal(), Output_Refusal::Link);
        // Writing through the planted link would have changed this file.
        EXPECT_EQ(Read_File(folder.path / "pic_1.svg"), oldContent);
    }
}

// One file is reached by its own name, by a hard link and by a symbolic link. Comparing paths
// would miss the hard link, so the rule goes by the identity of the file itself.
TEST(Atomic_Output_File, KeptFilesAreNeverWrittenWhateverNameLeadsToThem) {
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const Temp_Folder folder;
        Write_File(folder.path / "input.fa", oldContent);
        fs::create_hard_link(folder.path / "input.fa", folder.path / "other_name");
        fs::create_symlink("input.fa", folder.path / "link");
        // Taken through the link on purpose: it must equal the identity of the target.
        const auto identity = Identity_Of(folder.File("link"));
        ASSERT_TRUE(identity.has_value());
        EXPECT_EQ(identity, Identity_Of(folder.File("input.fa")));
        EXPECT_FALSE(Identity_Of(folder.File("missing")).has_value());
        // These flags differ from the refusing ones above, so the list of identities is what has
        // to stop the write.
        const Output_Rules rules{true, true, {*identity}};
        for (const char* name : {"input.fa", "other_name", "link"}) {
            SCOPED_TRACE(name);
            Atomic_Output_File file(folder.File(name), kind.kind, rules);
            EXPECT_FALSE(file.Is_Open());
            EXPECT_EQ(file.Refusal(), Output_Refusal::Kept_File);
        }
        EXPECT_EQ(Read_File(folder.path / "input.fa"), oldContent);
        // The three names made above and no temporary beside them.
        EXPECT_EQ(Entries(folder.path).size(), 3u);
    }
}

}  // namespace
