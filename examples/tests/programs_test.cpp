// Every program a user starts by hand (CMake: kavo_program) answers alike: --help prints its
// usage and options and exits 0, --version prints its version record and exits 0, an unknown
// option prints the usage on standard error and exits 2. None of them starts its work for
// these.
#include <gtest/gtest.h>

#include <string>

#include "testsupport/child_process.h"

namespace {

struct Program {
    const char* name;
    const char* path;
};

const Program kPrograms[] = {
#include "programs.inc"
};

class ProgramCommandLine : public ::testing::TestWithParam<Program> {
  protected:
    testsupport::ProgramRun run(const std::string& argument) {
        return testsupport::runProgram({GetParam().path, argument},
                                       {.environment = {}, .captureErrors = true});
    }
    std::string usage() const { return std::string("usage: ") + GetParam().name; }
};

TEST_P(ProgramCommandLine, AnswersHelpVersionAndUnknownOptions) {
    const auto help = run("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.output.rfind(usage(), 0), 0u) << help.output;
    EXPECT_NE(help.output.find("--version"), std::string::npos) << help.output;
    EXPECT_EQ(help.errors, "");

    const auto version = run("--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output.rfind(std::string(GetParam().name) + " ", 0), 0u) << version.output;
    EXPECT_NE(version.output.find("ProductVersion: "), std::string::npos) << version.output;
    EXPECT_EQ(version.errors, "");

    const auto unknown = run("--no-such-option");
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.output, "");
    EXPECT_NE(unknown.errors.find("--no-such-option"), std::string::npos) << unknown.errors;
    EXPECT_NE(unknown.errors.find(usage()), std::string::npos) << unknown.errors;
}

INSTANTIATE_TEST_SUITE_P(Every, ProgramCommandLine, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
