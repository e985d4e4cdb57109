#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli_main.h"
#include "cli/password_source.h"
#include "support/temp_dir.h"

namespace corvane::cli {
namespace {

struct CliRun {
    int rc;
    std::string out;
    std::string err;
};

CliRun run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int rc = run_cli(args, out, err);
    return {rc, out.str(), err.str()};
}

// Help and version exit 0. No arguments, an unknown flag, a flag without its value and an unknown
// command each exit 2, and the unknown word is echoed on the error stream.
TEST(Cli, HelpVersionAndUsageErrors) {
    const CliRun help = run({"--help"});
    EXPECT_EQ(help.rc, 0);
    EXPECT_NE(help.out.find("usage: corvane-cli"), std::string::npos);
    EXPECT_NE(help.out.find("CORVANE_PASSWORD"), std::string::npos);

    const CliRun version = run({"--version"});
    EXPECT_EQ(version.rc, 0);
    EXPECT_EQ(version.out, "corvane-cli 1.07\n");

    EXPECT_EQ(run({}).rc, 2);
    EXPECT_EQ(run({"--bogus"}).rc, 2);
    EXPECT_EQ(run({"--host"}).rc, 2);
    const CliRun unknown = run({"frobnicate"});
    EXPECT_EQ(unknown.rc, 2);
    EXPECT_NE(unknown.err.find("frobnicate"), std::string::npos);
}

TEST(Cli, ThePasswordComesFromTheEnvironmentThenTheSettingsThenTheTerminal) {
    testing::TempDir dir;
    const auto settings = dir / "corvane_config.ini";
    // asked counts terminal prompts, which proves the terminal is reached only when neither the
    // environment nor the settings file answers.
    int asked = 0;
    auto ask = [&asked]() -> std::optional<std::string> {
        ++asked;
        return std::nullopt;
    };
    // A getenv-like lookup that answers only CORVANE_PASSWORD; passing nullptr models an unset
    // variable.
    auto env_with = [](const char* value) {
        return [value](const char* name) -> const char* {
            return std::string(name) == "CORVANE_PASSWORD" ? value : nullptr;
        };
    };
    dir.write("corvane_config.ini", "[Settings]\ndefault_password = stored\n");
    EXPECT_EQ(find_password(settings, env_with("from-env"), ask), "from-env");
    EXPECT_EQ(find_password(settings, env_with(nullptr), ask), "stored");
    EXPECT_EQ(asked, 0);
    // With the settings file removed and the prompt giving nothing, the result is empty after
    // exactly one prompt.
    std::filesystem::remove(settings);
    EXPECT_EQ(find_password(settings, env_with(nullptr), ask), std::nullopt);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(find_password(settings, env_with(nullptr),
                            [] { return std::optional<std::string>("typed"); }),
              "typed");
}

}  // namespace
}  // namespace corvane::cli
