/*
 * Declaring flags, options and operands fills a table of entries, and parse() then walks the
 * argument words once, looks each one up and calls its callback on the spot. Callbacks for earlier
 * words have therefore already run when a later word is refused or asks for help. The result is
 * either nothing, so the program goes on, or an exit code whose text is already written. Usage and
 * help text are built from the same entries, so all declarations, streams and the version file
 * must be set before parse().
 */
#include "win/command_line.h"

#include <iostream>
#include <sstream>

#include "win/version_resource.h"

namespace win {
namespace {

constexpr int kExitUsage = 2;
constexpr size_t kHelpColumn = 28;

// The separator is exactly a comma and one space: "/u, -u" gives "/u" and "-u", while "/u,-u"
// stays one name. An empty string gives one empty name.
std::vector<std::string> splitNames(const std::string& names) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= names.size()) {
        const size_t comma = names.find(", ", start);
        out.push_back(names.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 2;
    }
    return out;
}

// A lone "-" is too short to count and is treated as an operand. So is an undeclared "/x", as only
// a leading dash marks an option.
bool looksLikeOption(std::string_view word) {
    return word.size() > 1 && word[0] == '-';
}

void helpRow(std::ostream& out, std::string left, const std::string& help) {
    left = "  " + left;
    // At least two spaces must separate the columns: 26 characters including the indent still fit,
    // 27 move the help to a line of its own. This also keeps the subtraction below from wrapping.
    if (left.size() + 2 > kHelpColumn) {
        out << left << "\n" << std::string(kHelpColumn, ' ') << help << "\n";
        return;
    }
    out << left << std::string(kHelpColumn - left.size(), ' ') << help << "\n";
}

}  // namespace

CommandLine::CommandLine(std::string program, std::string synopsis, std::string summary)
    : program_(std::move(program)),
      synopsis_(std::move(synopsis)),
      summary_(std::move(summary)),
      out_(&std::cout),
      err_(&std::cerr),
      versionFile_("/proc/self/exe") {}

// A refused empty value has already overwritten `into`, so a default stored there is lost.
CommandLine::Take CommandLine::text(std::string& into) {
    return [&into](std::string_view value) {
        into = value;
        return !into.empty();
    };
}

CommandLine& CommandLine::flag(std::string names, std::string help, std::function<void()> seen) {
    entries_.push_back({splitNames(names), {}, std::move(help), std::move(seen), {}});
    return *this;
}

CommandLine& CommandLine::option(std::string names, std::string valueName, std::string help,
                                 Take take) {
    entries_.push_back({splitNames(names), std::move(valueName), std::move(help), {},
                        std::move(take)});
    return *this;
}

CommandLine& CommandLine::operands(std::string valueName, std::string help, Take take) {
    // A second call replaces the first. The one Take is called once for each operand word.
    operands_ = Entry{{}, std::move(valueName), std::move(help), {}, std::move(take)};
    return *this;
}

// The first declared entry wins when a name occurs twice. The pointer aims into entries_, so
// declaring another entry may invalidate it.
const CommandLine::Entry* CommandLine::find(std::string_view name) const {
    for (const Entry& e : entries_)
        for (const std::string& n : e.names)
            if (n == name) return &e;
    return nullptr;
}

std::optional<int> CommandLine::parse(int argc, const char* const* argv) {
    bool onlyOperands = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i] ? argv[i] : "";
        // The whole word is tried before any split at "=", so a declared name that itself contains
        // "=" still matches.
        const Entry* entry = onlyOperands ? nullptr : find(word);
        std::optional<std::string_view> attached;
        // "--level=3" is looked up as "--level" with the value "3", and "--level=" passes on an
        // empty value for the Take to judge. Single-dash and slash names are not split.
        if (!onlyOperands && !entry && word.starts_with("--")) {
            if (const size_t eq = word.find('='); eq != std::string_view::npos) {
                entry = find(word.substr(0, eq));
                if (entry && entry->valueName.empty())
                    return refuse(std::string(word.substr(0, eq)) + " takes no value");
                if (entry) attached = word.substr(eq + 1);
            }
        }
        // The built-in words are tried only when no entry matched, so a program can declare its
        // own "--help" or "--version".
        if (!entry && !onlyOperands) {
            if (word == "--help") {
                *out_ << help();
                return 0;
            }
            if (word == "--version") return printVersion();
            if (word == "--") {
                onlyOperands = true;
                continue;
            }
        }
        if (entry) {
            const std::string name = attached ? std::string(word.substr(0, word.find('=')))
                                              : std::string(word);
            if (entry->valueName.empty()) {
                entry->seen();
                continue;
            }
            std::string_view value;
            if (attached) {
                value = *attached;
            } else if (i + 1 < argc && argv[i + 1]) {
                // The next word is consumed whatever it looks like: after an option with a value,
                // even "--help" or "--" is its value.
                value = argv[++i];
            } else {
                return refuse(name + " needs " + entry->valueName);
            }
            if (!entry->take(value))
                return refuse("bad " + entry->valueName + " for " + name + ": " +
                              std::string(value));
            continue;
        }
        // Once "--" was seen, words with a leading dash pass this test and reach the operands.
        if (!onlyOperands && looksLikeOption(word))
            return refuse("unknown option " + std::string(word));
        if (!operands_) return refuse("unexpected argument " + std::string(word));
        if (!operands_->take(word))
            return refuse("bad " + operands_->valueName + ": " + std::string(word));
    }
    return std::nullopt;
}

int CommandLine::refuse(std::string_view why) const {
    *err_ << program_ << ": " << why << "\n" << usageLine() << "Run " << program_
          << " --help for the options.\n";
    return kExitUsage;
}

std::string CommandLine::usageLine() const {
    std::string line = "usage: " + program_;
    if (!synopsis_.empty()) line += " " + synopsis_;
    return line + "\n";
}

std::string CommandLine::help() const {
    std::ostringstream out;
    out << usageLine();
    if (!summary_.empty()) out << "\n" << summary_ << "\n";
    if (operands_) {
        out << "\narguments:\n";
        helpRow(out, operands_->valueName, operands_->help);
    }
    out << "\noptions:\n";
    for (const Entry& e : entries_) {
        std::string left;
        for (const std::string& n : e.names) left += (left.empty() ? "" : ", ") + n;
        if (!e.valueName.empty()) left += " " + e.valueName;
        helpRow(out, left, e.help);
    }
    helpRow(out, "--help", "print this help and exit");
    helpRow(out, "--version", "print the version record and exit");
    return out.str();
}

int CommandLine::printVersion() const {
    const auto record = readVersionResource(versionFile_);
    if (!record) {
        *err_ << program_ << ": no version record\n";
        // Differs from kExitUsage because the command line itself was valid.
        return 1;
    }
    *out_ << program_ << " " << versionText(record->fileVersion) << "\n";
    for (const auto& [name, value] : record->strings) *out_ << name << ": " << value << "\n";
    *out_ << "Language: " << record->language << "\n";
    return 0;
}

// Only the addresses are kept, so both streams must outlive the later calls that write to them.
void CommandLine::setStreams(std::ostream& out, std::ostream& err) {
    out_ = &out;
    err_ = &err;
}

void CommandLine::setVersionFile(std::filesystem::path file) {
    versionFile_ = std::move(file);
}

}  // namespace win
