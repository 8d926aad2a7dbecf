// The command line: mkisofs's option names, the input folder last.
#pragma once

#include <string>
#include <vector>

namespace iso {

struct Options {
    std::string Label;     // UTF-8
    std::string Output;    // as given
    std::string Input;     // as given
    bool LongIso = false;  // -l
    bool Joliet = false;   // -J
    bool JolietLong = false;
    bool RockRidge = false; // -R (or -r, which also gives every file plain permissions)
    bool Rationalize = false;
    bool Udf = false;
    bool Quiet = false;
    bool Help = false;
};

extern const char* const UsageLine;

// False with the reason in 'error' when an option is unknown or a value or the folder is missing.
bool ParseArguments(const std::vector<std::string>& args, Options& options, std::string& error);

} // namespace iso
