// Shared pieces of the end-to-end tests; see e2e_support.h.
#include "e2e_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

Scratch::Scratch()
{
    // A writable array, because mkdtemp replaces the X's in place with the unique suffix.
    char templ[] = "/tmp/vardel-e2e-XXXXXX";
    if (mkdtemp(templ)) root_ = templ;
    std::filesystem::create_directories(share());
    std::filesystem::create_directories(host());
}

Scratch::~Scratch()
{
    // The error_code overload reports a failed removal through ec, so the destructor doesn't throw
    // for it.
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
}

LabUnderTest::LabUnderTest(const SessionOptions& o, Build build, const std::string& host_dir)
{
    std::string note, err;
    program_ = choose_program(build == Build::native ? "native" : VARDEL_COM_FILE, note, err);
    if (!program_) {
        ADD_FAILURE() << "cannot use the " << build_name(build) << " build: " << err;
        // Returning here leaves session_ and shell_ null, so ready() is false and run() reports
        // every command as failed.
        return;
    }
    session_ = Session::open(o, err);
    if (!session_) {
        ADD_FAILURE() << "cannot open the lab session: " << err;
        return;
    }
    ShellOptions so;
    so.host_dir = host_dir;
    so.progress_min = UINT32_MAX;
    shell_ = std::make_unique<Shell>(*session_, *program_, console_, so);
}

std::string LabUnderTest::run(const std::string& command, bool& ok)
{
    // Drops the previous command's output, so the text returned belongs to this command alone.
    console_.clear_text();
    ok = shell_ && shell_->execute(command);
    return console_.text();
}

std::string LabUnderTest::must(const std::string& command)
{
    bool ok = false;
    std::string out = run(command, ok);
    // EXPECT rather than ASSERT, whose bare return can't compile in a function returning a string;
    // the test goes on after a failure.
    EXPECT_TRUE(ok) << command << " failed:\n" << out;
    return out;
}

std::string build_unavailable(Build build)
{
    if (build == Build::native) return "";
    if (access(VARDEL_COM_FILE, R_OK) != 0) return std::string(VARDEL_COM_FILE) + " is not built";
    std::string err;
    // The program loaded here serves only as a probe and is dropped; LabUnderTest chooses its own.
    if (com_program(VARDEL_COM_FILE, err)) return "";
    return "the real VARDEL.COM cannot run under the lab's CPU emulator: " + err;
}

void write_random_file(const std::string& path, size_t bytes, uint32_t seed)
{
    // The standard fixes mt19937's sequence, so equal seeds and sizes give equal bytes.
    std::mt19937 rng(seed);
    std::vector<char> data(bytes);
    for (char& c : data) c = static_cast<char>(rng());
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A file that can't be opened reads as "", just like an empty one.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Follows symbolic links, so a dangling one counts as absent.
bool exists(const std::string& path) { return std::filesystem::exists(path); }

SessionOptions udp_options(const std::string& addr, const MacAddr& mac)
{
    SessionOptions o;
    o.server = ServerKind::udp;
    o.server_addr = addr;
    o.client_mac = mac;
    o.sim_time = true;
    return o;
}
