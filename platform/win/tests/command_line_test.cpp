// win::CommandLine: options and operands in command-line order, the refusals with their exit
// code and reason, and the --help and --version answers.
#include "win/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>
#include "testsupport/build_paths.h"

namespace {

namespace fs = std::filesystem;

// A program with a flag of two spellings, an option with a checked number, a text option,
// and operands.
struct Fixture {
    // What the handlers were called with, in call order; the tests compare it to check the order
    // of parsing.
    std::vector<std::string> seen;
    std::string name;
    std::ostringstream out, err;
    // Declared after the streams and name because it is given references to them and so has to be
    // destroyed first. Its handlers also capture this, so a Fixture must not be copied or moved.
    win::CommandLine line{"prog", "[-q] [--port N] FILE...", "Does a thing with files."};

    Fixture() {
        line.setStreams(out, err);
        line.flag("-q, /q", "quiet", [this] { seen.push_back("quiet"); })
            .option("--port", "N", "a port below 100", [this](std::string_view v) {
                // At most two digits pass, which keeps the number below 100: "42" is taken, while
                // "", "x" and "123" are refused.
                if (v.empty() || v.find_first_not_of("0123456789") != v.npos || v.size() > 2)
                    return false;
                seen.push_back("port " + std::string(v));
                return true;
            })
            .option("--name", "NAME", "a name", win::CommandLine::text(name))
            .operands("FILE", "the files", [this](std::string_view v) {
                seen.push_back("file " + std::string(v));
                // The operand is recorded even when it is refused; returning false is what makes
                // parse report "bad FILE: bad".
                return v != "bad";
            });
    }
    std::optional<int> parse(std::vector<const char*> args) {
        // Puts the program name in front as in main's argv, so the tests list only the arguments.
        args.insert(args.begin(), "prog");
        return line.parse(int(args.size()), args.data());
    }
};

TEST(CommandLine, TakesOptionsAndOperandsInOrder) {
    Fixture f;
    // Covers both spellings of the flag and both ways to give a value, "--port 7" and "--port=42".
    // After "--" the words "-q" and "--port" are plain operands. nullopt means that the program
    // should go on.
    EXPECT_EQ(f.parse({"a", "-q", "--port", "7", "/q", "--port=42", "--name", "n", "--", "-q",
                       "--port"}),
              std::nullopt);
    // "--name n" leaves no entry here, since its handler stores the text in name.
    EXPECT_EQ(f.seen, (std::vector<std::string>{"file a", "quiet", "port 7", "quiet", "port 42",
                                                "file -q", "file --port"}));
    EXPECT_EQ(f.name, "n");
    EXPECT_EQ(f.out.str(), "");
    EXPECT_EQ(f.err.str(), "");
}

TEST(CommandLine, RefusesWithTheReasonAndTheUsageOnStandardError) {
    // A flag takes no value, so "-q=1" is unknown as a whole word. "--port" at the end lacks its
    // value, whereas "--name=" has an empty one, which the text handler refuses.
    const struct {
        std::vector<const char*> args;
        std::string reason;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"a", "-x"}, "unknown option -x"},
        {{"--port"}, "--port needs N"},
        {{"--port", "123"}, "bad N for --port: 123"},
        {{"--port=x"}, "bad N for --port: x"},
        {{"-q=1"}, "unknown option -q=1"},
        {{"--name="}, "bad NAME for --name: "},
        {{"bad"}, "bad FILE: bad"},
    };
    for (const auto& c : cases) {
        // A new fixture for each case, so that the output of one does not show up in the next.
        Fixture f;
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(f.parse(c.args), 2);
        EXPECT_EQ(f.err.str(), "prog: " + c.reason +
                                   "\nusage: prog [-q] [--port N] FILE...\n"
                                   "Run prog --help for the options.\n");
        EXPECT_EQ(f.out.str(), "");
    }
    Fixture f;
    EXPECT_EQ(f.line.refuse("two files"), 2);
    // rfind with position 0 can match only at the start, so a result of 0 means that the text
    // begins with this prefix.
    EXPECT_EQ(f.err.str().rfind("prog: two files\nusage: prog", 0), 0u);
}

TEST(CommandLine, OperandsAreRefusedUnlessTaken) {
    std::ostringstream out, err;
    win::CommandLine line("bare", "");
    line.setStreams(out, err);
    const char* args[] = {"bare", "extra"};
    EXPECT_EQ(line.parse(2, args), 2);
    // With an empty synopsis the usage line ends right after the program name, without a trailing
    // blank.
    EXPECT_EQ(err.str().rfind("bare: unexpected argument extra\nusage: bare\n", 0), 0u);
    const char* none[] = {"bare"};
    // The same line object is parsed again after a refusal, and no arguments at all are accepted.
    EXPECT_EQ(line.parse(1, none), std::nullopt);
}

TEST(CommandLine, HelpListsEveryOptionAndStopsThere) {
    Fixture f;
    // Arguments are handled from left to right: "-q" has run before "--help" is met, and "--bogus"
    // after it is never looked at, so the exit code is 0 and the error stream stays empty.
    EXPECT_EQ(f.parse({"-q", "--help", "--bogus"}), 0);
    const std::string help = f.out.str();
    EXPECT_EQ(help.rfind("usage: prog [-q] [--port N] FILE...\n\nDoes a thing with files.\n", 0),
              0u)
        << help;
    // The two leading blanks tie each text to an option row; the usage line has "[--port N]" and
    // would not match.
    for (const char* row : {"  FILE ", "  -q, /q ", "  --port N ", "  --help ", "  --version "})
        EXPECT_NE(help.find(row), std::string::npos) << row;
    EXPECT_EQ(f.err.str(), "");
    EXPECT_EQ(f.seen, std::vector<std::string>{"quiet"});
}

TEST(CommandLine, VersionPrintsTheRecordOfTheProgramsFile) {
    Fixture f;
    // The version text comes from the file set here, while the name in front of it, "prog", is the
    // one given to the CommandLine.
    f.line.setVersionFile(testsupport::buildLibraryDir() / "libtestlib.so");
    EXPECT_EQ(f.parse({"--version"}), 0);
    EXPECT_EQ(f.out.str(),
              "prog 1.2.3.4\nFileVersion: 1.2.3.4\nProductVersion: 2.1.0.65535\n"
              "ProductName: Kavo Test Library\nCompanyName: Kavo Test \"Quoted\" & Co\n"
              "Language: 040904E4\n");

    // A library without a version record gives exit code 1 and a message on the error stream,
    // unlike the 2 of a refused command line.
    Fixture without;
    without.line.setVersionFile(testsupport::buildLibraryDir() / "libkavo_win.so");
    EXPECT_EQ(without.parse({"--version"}), 1);
    EXPECT_EQ(without.err.str(), "prog: no version record\n");
}

}  // namespace
