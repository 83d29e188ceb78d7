// The demo's scratch files; see demo_files.h.
#include "lab/shell/demo_files.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// Text files as DOS keeps them: CR LF line ends.
std::string dos_text(const char* s)
{
    std::string out;
    // Expects plain LF in the source text: "a\nb" becomes "a\r\nb", while an existing CR LF would
    // get a second CR.
    for (const char* p = s; *p; ++p) {
        if (*p == '\n') out += '\r';
        out += *p;
    }
    return out;
}

bool put(const std::string& path, const std::string& content)
{
    // Binary mode, so the CR LF made by dos_text reaches the file as it is.
    std::ofstream f(path, std::ios::binary);
    f << content;
    return static_cast<bool>(f);
}

const char* const readme =
    "Welcome to drive C: of the corvane server.\n"
    "This directory lives on a Linux machine; VARDEL shows it to DOS\n"
    "as a drive letter of its own.\n";
const char* const plan = "The host calls this file \"Project plan 2027.txt\"; DOS sees a short name.\n";
const char* const manual = "Chapter 1. Copy files with COPY, list them with DIR.\n";
const char* const notes =
    "Notes written on the host machine,\n"
    "copied to the DOS PC over the network drive.\n";

} // namespace

std::unique_ptr<DemoFiles> DemoFiles::create(std::string& error)
{
    const char* tmp = getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. The six X at the end are required by mkdtemp.
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vardel-lab-XXXXXX";
    // mkdtemp writes the chosen name into the string itself, so templ is the real directory from
    // here on.
    if (!mkdtemp(templ.data())) {
        error = "cannot make a scratch directory under " + templ + ": " + strerror(errno);
        return nullptr;
    }
    // The object takes over the directory before anything is put in it, so the early return below
    // also runs the destructor's cleanup.
    std::unique_ptr<DemoFiles> d(new DemoFiles(templ));
    std::error_code ec;
    std::filesystem::create_directories(d->share_dir() + "/DOCS", ec);
    std::filesystem::create_directories(d->host_dir(), ec);
    // The chain stops at the first file that fails.
    bool ok = !ec && put(d->share_dir() + "/README.TXT", dos_text(readme)) &&
        put(d->share_dir() + "/Project plan 2027.txt", dos_text(plan)) &&
        put(d->share_dir() + "/DOCS/MANUAL.TXT", dos_text(manual)) &&
        put(d->host_dir() + "/NOTES.TXT", dos_text(notes));
    if (!ok) {
        error = "cannot write the demo files in " + d->root();
        return nullptr;
    }
    return d;
}

DemoFiles::~DemoFiles()
{
    if (keep_) return;
    std::error_code ec;
    // The error_code form reports a failure in ec instead of throwing out of the destructor.
    std::filesystem::remove_all(root_, ec);
}
