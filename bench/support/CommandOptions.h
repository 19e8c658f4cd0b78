#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

// A benchmark program's command line: "--name value" options, then commands to run, each
// after a "--". Results go to standard output as "key value" lines for scripts/bench.
struct CommandOptions {
    using Command = std::vector<std::string>;

    std::map<std::string, std::string> Values;
    // Empty ones left out.
    std::vector<Command> Commands;

    // Throws std::runtime_error for an option not in known or one without its value.
    static CommandOptions Parse(int argc, char** argv, const std::set<std::string>& known);

    // Throws std::runtime_error when the value is no whole number of at least minimum.
    int Integer(const std::string& name, int defaultValue, int minimum = 1) const;
    std::string Text(const std::string& name, const std::string& defaultValue) const;
};

void PrintResult(const std::string& key, double value);
