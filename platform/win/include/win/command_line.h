// The command line of a program a user starts by hand, in the one convention every program
// of the system follows:
//   --help      prints the usage line, what the program does and its options on standard
//               output; exit code 0
//   --version   prints the program's version record (CMake: kavo_program()); exit code 0
//   an option the program does not know, a missing or bad value, an operand it does not
//               take: the reason and the usage line on standard error; exit code 2
// Options are "--name" flags and "--name VALUE" options (also "--name=VALUE"); a declared
// name may also be another spelling ("/u"). Words that are no option are operands, refused
// unless the program takes them; "--" makes every later word an operand.
//
//   win::CommandLine line("kavo_regsvr", "[/u] LIBRARY", "Registers ...");
//   line.flag("/u, -u", "unregister instead", [&] { unregister = true; });
//   line.operands("LIBRARY", "the component library", [&](std::string_view v) { ... });
//   if (auto exit = line.parse(argc, argv)) return *exit;
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win {

class CommandLine {
  public:
    // A value or operand the program takes; false refuses it.
    using Take = std::function<bool(std::string_view value)>;

    // The common Take: stores a non-empty value in `into` (which must outlive the parse) and
    // refuses an empty one.
    static Take text(std::string& into);

    // `synopsis` follows the program name on the usage line; `summary` says in a sentence or
    // two what the program does.
    CommandLine(std::string program, std::string synopsis, std::string summary = {});

    // `names`: one name, or several spellings separated by ", " ("/u, -u").
    CommandLine& flag(std::string names, std::string help, std::function<void()> seen);
    CommandLine& option(std::string names, std::string valueName, std::string help, Take take);
    CommandLine& operands(std::string valueName, std::string help, Take take);

    // Reads argv[1..] and calls what was declared, in command-line order. Nothing when the
    // program should run; else the exit code it should end with now, its output written.
    std::optional<int> parse(int argc, const char* const* argv);

    // Refuses a command line that parsed but cannot run (options that do not go together):
    // the reason and the usage line on standard error. Returns 2.
    int refuse(std::string_view why) const;

    std::string usageLine() const;
    std::string help() const;

    // For tests: where the output goes (standard output and error by default) and which file
    // holds the version record (the running program by default).
    void setStreams(std::ostream& out, std::ostream& err);
    void setVersionFile(std::filesystem::path file);

  private:
    struct Entry {
        std::vector<std::string> names;
        std::string valueName;  // empty for a flag
        std::string help;
        std::function<void()> seen;
        Take take;
    };
    const Entry* find(std::string_view name) const;
    int printVersion() const;

    std::string program_;
    std::string synopsis_;
    std::string summary_;
    std::vector<Entry> entries_;
    std::optional<Entry> operands_;
    std::ostream* out_;
    std::ostream* err_;
    std::filesystem::path versionFile_;
};

}  // namespace win
