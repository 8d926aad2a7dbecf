/*
 * Fills Options in one pass from left to right, options and folder in any order, then checks that
 * an output and a folder were given. The first problem ends the pass, so options may be partly
 * filled on failure. A repeated -V or -o keeps the last value, while a second folder is refused.
 */
#include "mkisofs/Options.h"

namespace iso {

const char* const UsageLine =
    "Usage: mkisofs [-V label] -o image [-l] [-J] [-joliet-long] [-R|-r] [-udf] [-quiet] folder";

bool ParseArguments(const std::vector<std::string>& args, Options& options, std::string& error)
{
    bool haveOutput = false, haveInput = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) {
                error = "option " + a + " needs a value";
                return false;
            }
            // Stepping i makes the loop skip the value, whatever it looks like: "-o -J" sets
            // Output to "-J" and leaves Joliet off.
            into = args[++i];
            return true;
        };
        if (a == "-V") {
            if (!value(options.Label))
                return false;
        } else if (a == "-o") {
            if (!value(options.Output))
                return false;
            haveOutput = true;
        } else if (a == "-l") {
            options.LongIso = true;
        } else if (a == "-J") {
            options.Joliet = true;
        } else if (a == "-joliet-long") {
            options.JolietLong = true;
        } else if (a == "-R") {
            options.RockRidge = true;
        } else if (a == "-r") {
            options.RockRidge = options.Rationalize = true;
        } else if (a == "-udf") {
            options.Udf = true;
        } else if (a == "-quiet") {
            options.Quiet = true;
        } else if (a == "-help" || a == "--help") {
            // Skips the final checks, so Output and Input may be empty when Help is set.
            options.Help = true;
            return true;
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option " + a;
            return false;
        } else if (haveInput) {
            error = "only one folder can be given (" + a + ")";
            return false;
        } else {
            // A lone "-" counts as a folder name too.
            options.Input = a;
            haveInput = true;
        }
    }
    if (!haveOutput || options.Output.empty()) {
        error = "no output file given (-o)";
        return false;
    }
    if (!haveInput || options.Input.empty()) {
        error = "no folder given";
        return false;
    }
    return true;
}

} // namespace iso
