// mkisofs for Linux: the same core as the Windows program, for native tests and benchmarks.
#include "mkisofs/Image.h"
#include "mkisofs/posix/PosixHost.h"

#include <cstdio>

namespace {

class StderrSink : public iso::Sink {
public:
    void Line(std::string_view text) override
    {
        // Written by length, because a string_view need not end in a zero byte.
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fputc('\n', stderr);
    }
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    iso::Options options;
    std::string error;
    StderrSink sink;
    if (!iso::ParseArguments(args, options, error)) {
        sink.Line("mkisofs: " + error);
        sink.Line(iso::UsageLine);
        // Exit code 2 means bad arguments and 1 an output that can't be created; after that
        // BuildImage's result is the exit code.
        return 2;
    }
    if (options.Help) {
        std::puts(iso::UsageLine);
        return 0;
    }
    iso::PosixTarget target;
    // The target comes before the host, which takes target.Own() in its constructor and so needs
    // Create to have succeeded.
    if (!target.Create(options.Output, error)) {
        sink.Line("mkisofs: " + error);
        return 1;
    }
    iso::PosixHost host(options.Input, target.Own());
    return iso::BuildImage(options, host, target, sink);
}
