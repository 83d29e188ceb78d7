// The main routine of the test programs that run VARDEL.COM on the lab's
// CPU: gtest's, plus one option of its own,
//   --reached=FILE   the code offsets at which blocks of the guest program
//                    began, over every test run, one hexadecimal offset a
//                    line, written to FILE at the end;
// tests/realmode/handler_checks.py runs the handler tables with it to see
// that every handler ran on the real program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "lab/cpu_runner.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::string reached;
    constexpr const char opt[] = "--reached=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], opt, sizeof opt - 1) == 0) {
            reached = argv[i] + sizeof opt - 1;
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    CpuRunner::record_block_starts(!reached.empty());
    int rc = RUN_ALL_TESTS();
    if (!reached.empty()) {
        FILE* f = std::fopen(reached.c_str(), "w");
        if (!f) {
            std::perror(reached.c_str());
            return 2;
        }
        const std::vector<bool>& starts = CpuRunner::block_starts();
        for (size_t ip = 0; ip < starts.size(); ++ip)
            if (starts[ip]) std::fprintf(f, "%04zx\n", ip);
        if (std::fclose(f) != 0) return 2;
    }
    return rc;
}
