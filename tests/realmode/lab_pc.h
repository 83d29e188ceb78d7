// A lab PC for the session tests that call the DOS file services directly:
// a lab DOS of one flavour with VARDEL (the native build or the real
// VARDEL.COM on the lab's CPU) installed, F: mapped to a fresh share in a
// temporary directory, corvane in this process.
#pragma once
#include <gtest/gtest.h>

#include "tests/builds.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "lab/shell/console.h"
#include "lab/shell/program_choice.h"
#include "lab/shell/session.h"
#include "lab/shell/shell.h"

namespace fs = std::filesystem;

namespace {

struct Pc {
    fs::path root;
    std::unique_ptr<Session> s;
    std::unique_ptr<DosProgram> prog;
    std::unique_ptr<Console> out;
    std::unique_ptr<Shell> sh;
    DosFiles& files() { return s->files; }
    ~Pc()
    {
        sh.reset();
        s.reset();
        fs::remove_all(root);
    }
};

const char* flavour_name(DosFlavour f)
{
    switch (f) {
    case DosFlavour::freedos: return "freedos";
    case DosFlavour::msdos7: return "msdos7";
    case DosFlavour::opendos: return "opendos";
    default: return "msdos";
    }
}

// A lab PC of the flavour with VARDEL (the build given) installed, F: on a
// fresh share holding R.TXT (pc.root / "share").
void boot(Pc& pc, DosFlavour fl, Build build)
{
    const bool native = build == Build::native;
    pc.root = fs::temp_directory_path() /
        ("vardel-kernel-" + std::to_string(getpid()) + "-" + flavour_name(fl) + (native ? "-n" : "-c"));
    fs::remove_all(pc.root);
    fs::create_directories(pc.root / "share");
    std::ofstream(pc.root / "share" / "R.TXT") << "ABCDEFGH\r\n";
    SessionOptions so;
    set_flavour(so.dos, fl);
    so.shares = {{'C', (pc.root / "share").string(), false}};
    std::string err, note;
    pc.s = Session::open(so, err);
    ASSERT_TRUE(pc.s) << err;
    pc.prog = native ? choose_program("native", note, err) : com_program(default_com_path(), err);
    ASSERT_TRUE(pc.prog) << err;
    pc.out = std::make_unique<Console>(nullptr);
    pc.sh = std::make_unique<Shell>(*pc.s, *pc.prog, *pc.out, ShellOptions{});
    ASSERT_TRUE(pc.sh->execute("VARDEL 02:5a:3c:81:e7:4d C-F")) << pc.out->text();
}

// Every lab DOS flavour, a row of the tables that run on each (and on both
// builds).
constexpr DosFlavour every_flavour[] = {DosFlavour::msdos, DosFlavour::freedos, DosFlavour::msdos7,
                                        DosFlavour::opendos};
inline std::string flavour_row(DosFlavour f, size_t) { return flavour_name(f); }

} // namespace
