// The examples of the README and the manual as transcripts: a line that
// starts with "$ " is a command, the lines after it are what it prints.
// They are run by the shell in a directory of the test's, where the
// command optswap starts the built program.
#pragma once

#include "support/program_run.hpp"

#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace optswap::testing {

struct TranscriptStep {
    std::string command;
    std::string output;  // standard output and error, each line ended by '\n'
};

inline std::vector<TranscriptStep> transcript_steps(std::string_view text) {
    std::vector<TranscriptStep> steps;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("$ "))
            steps.push_back({line.substr(2), ""});
        else if (!steps.empty())
            steps.back().output += line + "\n";
    }
    return steps;
}

// What command prints on standard output and error, run by sh in directory.
// Carriage returns are dropped, as a terminal shows none.
inline std::string shell_output(const std::string& directory, const std::string& command) {
    const std::string line = "cd '" + directory + "' && optswap() { " +
                             shell_command_starting(OPTSWAP_PROGRAM) + " \"$@\"; } && { " + command + "; } 2>&1";
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr)
        return "cannot start the shell\n";
    std::string output;
    for (int c; (c = std::fgetc(pipe)) != EOF;)
        if (c != '\r')
            output += static_cast<char>(c);
    pclose(pipe);
    return output;
}

}  // namespace optswap::testing
