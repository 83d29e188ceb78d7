// What the end-to-end tests share: a scratch directory with the server's
// share and the host side of HOST: paths, a lab PC built from session
// options with a shell whose console is captured, the builds of VARDEL a
// test runs on, and files of pseudo-random bytes.
#pragma once
#include <gtest/gtest.h>

#include "tests/builds.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lab/shell/console.h"
#include "lab/shell/program_choice.h"
#include "lab/shell/session.h"
#include "lab/shell/shell.h"

class Scratch {
public:
    Scratch();
    ~Scratch();
    const std::string& root() const { return root_; }
    std::string share() const { return root_ + "/share"; }
    std::string host() const { return root_ + "/host"; }

private:
    std::string root_;
};

// A lab PC with its shell. run() executes a command and returns what it
// printed; the command's success is in ok.
class LabUnderTest {
public:
    LabUnderTest(const SessionOptions& o, Build build, const std::string& host_dir);

    std::string run(const std::string& command, bool& ok);
    // Runs a command that must succeed (a test failure otherwise).
    std::string must(const std::string& command);

    Session& session() { return *session_; }
    DosFiles& files() { return session_->files; }
    bool ready() const { return session_ != nullptr; }

private:
    Console console_{nullptr};
    std::unique_ptr<DosProgram> program_;
    std::unique_ptr<Session> session_;
    std::unique_ptr<Shell> shell_;
};

// "native", and "com" for the real VARDEL.COM under the CPU emulator.
// Why the build cannot run here; empty when it can. Tests skip with it:
//   if (auto why = build_unavailable(build()); !why.empty()) GTEST_SKIP() << why;
std::string build_unavailable(Build build);

void write_random_file(const std::string& path, size_t bytes, uint32_t seed);
std::string read_file(const std::string& path);
bool exists(const std::string& path);

// Session options for a corvane process at addr, on simulated time (lab time
// holds still while a frame is on the wire; see lab_clock.h).
SessionOptions udp_options(const std::string& addr, const MacAddr& mac = lab_default_client_mac);
