/*
 * Tests the kavo_sarabel_host program by running it as a child process on a plug-in and a script,
 * and comparing its exit code and whole output. The program prints each call with its result after
 * an arrow, beginning with the entry and init calls it makes by itself. host() writes the script
 * file, builds the command line and captures the output.
 */
#include <gtest/gtest.h>

#include <string>

#include "plugin_copy.h"
#include "testsupport/child_process.h"
#include "testsupport/install_root.h"
#include "win/install_root.h"

namespace {

using testsupport::ProgramRun;

class PluginHost : public frame_test::PluginCopy {
  protected:
    ProgramRun host(std::vector<std::string> arguments, const std::string& script) {
        testsupport::writeFile(root_ / "script.txt", script);
        std::vector<std::string> argv{testsupport::buildProgram("kavo_sarabel_host").string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // The script comes last, so an extra argument from the caller ends up between the plug-in
        // and the script.
        argv.push_back((root_ / "script.txt").string());
        testsupport::ChildOptions options;
        options.captureOutput = true;
        // The plug-in's folder lets the program find TESTPLUG.DLL by name alone; the build folder
        // supplies the add-in library.
        options.environment = {{"KAVO_LIBRARY_PATH",
                                folder().string() + ":" + testsupport::buildLibraryDir().string()}};
        return testsupport::runProgram(argv, options);
    }
};

TEST_F(PluginHost, AScriptOnTheTestPluginReproducesItsGolden) {
    copyPlugin();
    ProgramRun run = host({"TESTPLUG.DLL"}, R"(# conversions through the echo function
push 4 0x1FF
run 3
pop 4
push 0 "hello\x01"
run 1
pop 0
push 8 -2.5
run 1
pop 8
push 2 0xFFFF
run 1
pop 2
push 1 200
run 1
pop 1

# the stack's refusals
run 2
pop 1
pop 4
push 3 7
pop 4

# a message box the script answers
box 6
push 4 0x40004
push 0 "Question"
push 0 "Go on?"
run 5
pop 4
push 0 x:4142 1
run 1
pop 0
run 0xFFFF
)");
    // Refused calls such as a pop with 75 are results to print, not script errors, so the exit
    // code stays 0.
    EXPECT_EQ(run.exitCode, 0);
    // Comments, blank lines and "box 6" print nothing. The box line comes before the line of its
    // run because the box opens during that call. In "x:4142 1" the given length 1 beats the two
    // bytes, so only "A" returns.
    EXPECT_EQ(run.output, R"(entry -> -1
init 0x00000100 -> 0
push 4 0x1FF -> 0
run 0x00000003 -> 0
pop 4 -> 0 length 4 value 511 (0x000001FF)
push 0 "hello\x01" -> 0
run 0x00000001 -> 0
pop 0 -> 0 length 6 "hello\x01"
push 8 -2.5 -> 0
run 0x00000001 -> 0
pop 8 -> 0 length 8 value -2.5
push 2 0xFFFF -> 0
run 0x00000001 -> 0
pop 2 -> 0 length 2 value 65535 (0xFFFF)
push 1 200 -> 0
run 0x00000001 -> 0
pop 1 -> 0 length 1 value 200 (0xC8)
run 0x00000002 -> 0
pop 1 -> 75
pop 4 -> 0 length 4 value 1 (0x00000001)
push 3 7 -> 73
pop 4 -> 75
push 4 0x40004 -> 0
push 0 "Question" -> 0
push 0 "Go on?" -> 0
box "Question" "Go on?" style 0x00040004 -> 6
run 0x00000005 -> 0
pop 4 -> 0 length 4 value 6 (0x00000006)
push 0 x:4142 1 -> 0
run 0x00000001 -> 0
pop 0 -> 0 length 1 "A"
run 0x0000FFFF -> 76
)");
}

TEST_F(PluginHost, TheAddInStandInListsTheCallsForwardedToIt) {
    // Makes the add-in answer run 7 with 42, which the plug-in passes on to the host unchanged.
    testsupport::writeFile(win::windowsDirectory() / "SARABEL_ADDIN.INI",
                           "[Run]\r\n0x00000007=42\r\n");
    ProgramRun run = host({"--host-version", "0x101", copyPlugin().string()}, R"(
push 4 0x55
push 0 "SARABELADDIN"
run 0x80000001
run 0x80000003
push 4 9
run 7
pop 4
run 0x80000004
run 0x80000002
)");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, R"(entry -> -1
init 0x00000101 -> 0
push 4 0x55 -> 0
push 0 "SARABELADDIN" -> 0
run 0x80000001 -> 0
run 0x80000003 -> 0
push 4 9 -> 0
run 0x00000007 -> 42
pop 4 -> 0 length 4 value 9 (0x00000009)
run 0x80000004 -> 0
run 0x80000002 -> 0
)");
    // The four runs from 0x80000001 to 0x80000004 are not recorded: the plug-in handles them
    // itself, even while the add-in is active.
    EXPECT_EQ(testsupport::readFile(win::windowsDirectory() / "SARABEL_ADDIN.TXT"),
              "Init 0x00000055\n"
              "Push 4 4 09000000\n"
              "Run 0x00000007\n"
              "Pop 4\n");
}

TEST_F(PluginHost, CommandLineAndScriptErrors) {
    std::string plugin = copyPlugin().string();
    // A library that can be loaded but lacks the plug-in exports, for the "no exports" case.
    std::filesystem::copy_file(KAVO_NOPOP_ADDIN, folder() / "libnopop32.so");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* script;
        int exitCode;
        const char* output;
    };
    // Exit code 2 means a bad command line or script line, 1 a plug-in that cannot be used. The
    // last script is carried out line by line: run 1 is called and printed, giving 75 on an empty
    // stack, before the unclosed quote stops the program, so run 2 never appears.
    const Case cases[] = {
        {"too many arguments", {plugin, "extra"}, "", 2, ""},
        {"unknown option", {"--bogus", plugin}, "", 2, ""},
        {"bad version", {"--host-version", "x", plugin}, "", 2, ""},
        {"no such plug-in", {"NOSUCH.DLL"}, "", 1, ""},
        {"no exports", {"NOPOP32.DLL"}, "", 1, ""},
        {"bad line",
         {plugin},
         "run 1\npush 0 \"open\nrun 2\n",
         2,
         "entry -> -1\ninit 0x00000100 -> 0\nrun 0x00000001 -> 75\n"},
    };
    for (const Case& c : cases) {
        ProgramRun run = host(c.arguments, c.script);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(run.output, c.output) << c.name;
    }
}

}  // namespace
