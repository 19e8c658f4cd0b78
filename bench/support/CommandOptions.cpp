/*
 * Splits a command line into named values and, after a first "--", a list of commands separated by
 * further "--" marks. Parse checks only names and the presence of values; whether a value is a
 * number is checked when Integer asks for it. Results are printed as one key and value per line.
 */
#include "CommandOptions.h"

#include <cstdio>
#include <stdexcept>

CommandOptions CommandOptions::Parse(int argc, char** argv, const std::set<std::string>& known) {
    CommandOptions options;
    int index = 1;
    for (; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--") {
            ++index;
            break;
        }
        if (argument.rfind("--", 0) != 0 || known.count(argument.substr(2)) == 0)
            throw std::runtime_error("unknown option " + argument);
        if (index + 1 >= argc)
            throw std::runtime_error(argument + " needs a value");
        // The next argument is taken as the value whatever it looks like, and a repeated option
        // keeps its last value.
        options.Values[argument.substr(2)] = argv[++index];
    }
    Command command;
    // Runs one step past the last argument to store the final command: "-- a b -- c" gives {a, b}
    // and {c}.
    for (; index <= argc; ++index) {
        if (index == argc || std::string(argv[index]) == "--") {
            if (!command.empty())
                options.Commands.push_back(command);
            command.clear();
        } else {
            command.emplace_back(argv[index]);
        }
    }
    return options;
}

int CommandOptions::Integer(const std::string& name, int defaultValue, int minimum) const {
    const auto found = Values.find(name);
    if (found == Values.end())
        return defaultValue;
    size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(found->second, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // For "12x" stoi uses 2 of 3 characters, so the value is refused. The default returned above
    // is not checked against minimum.
    if (used != found->second.size() || value < minimum)
        throw std::runtime_error("--" + name + " wants a whole number of at least " +
                                 std::to_string(minimum));
    return value;
}

std::string CommandOptions::Text(const std::string& name, const std::string& defaultValue) const {
    const auto found = Values.find(name);
    return found == Values.end() ? defaultValue : found->second;
}

void PrintResult(const std::string& key, double value) {
    std::printf("%s %.6g\n", key.c_str(), value);
    std::fflush(stdout);
}
