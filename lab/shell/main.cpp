// vardel-lab: a simulated DOS PC with a DOS prompt, on which the DOS
// program maps drives from a corvane server -- by default one running in
// this process on a scratch share, so nothing else is needed. See
// shell/lab_options.cpp for the command line.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "lab/shell/demo_files.h"
#include "lab/shell/lab_options.h"
#include "lab/shell/lab_run.h"
#include "lab/shell/program_choice.h"
#include "lab/shell/session.h"
#include "lab/shell/shell.h"

namespace {

// Turns the command line into a running lab and the lab's outcome into an exit status: 0 when
// nothing failed, 1 when commands failed or an exception was thrown, 2 when the options or the
// setup were unusable. run() completes the options first, because the session is opened from them:
// the scratch share has to exist before the embedded server is created on it. The shell then works
// on the session, program and console that run() owns.
constexpr int exit_usage = 2;
constexpr int exit_failed = 1;

int usage_error(const std::string& msg)
{
    fprintf(stderr, "vardel-lab: %s\nTry 'vardel-lab --help'.\n", msg.c_str());
    return exit_usage;
}

void describe_setup(Console& out, const LabOptions& L, Session& s, const DosProgram& prog, const std::string& note)
{
    const SessionOptions& o = s.options();
    std::string share_text;
    for (const corvane::ShareSpec& sh : o.shares)
        share_text += std::string(share_text.empty() ? "" : ", ") + sh.letter + ": = " + sh.host_dir;
    out.line("[lab] " + prog.describe() + "; server: " + s.server_text() +
             (share_text.empty() ? "" : " (" + share_text + ")"));
    // loss is a fraction and delay is in microseconds, so 0.05 and 2500 print as "5 %" and "2.5
    // ms". A perfect network prints no line.
    if (o.faults.loss > 0 || o.faults.delay > 0) {
        char b[96];
        snprintf(b, sizeof b, "[lab] network: %.0f %% of frames lost each way, %.1f ms delay", o.faults.loss * 100,
                 o.faults.delay / 1000.0);
        out.line(b);
    }
    if (!note.empty()) out.line("[lab] " + note);
    if (L.mode == LabMode::prompt || L.mode == LabMode::demo) {
        std::error_code ec;
        std::filesystem::path dir = std::filesystem::weakly_canonical(std::filesystem::absolute(L.host_dir, ec), ec);
        out.line("[lab] HOST: paths start in " + (ec ? L.host_dir : dir.string()));
    }
    out.line();
}

int run(LabOptions& L)
{
    std::unique_ptr<DemoFiles> demo;
    std::string err;
    // Scratch files are made only for an embedded server without shares. In every other case demo
    // stays null, which the later tests on it rely on.
    if (L.session.server == ServerKind::embedded && L.session.shares.empty()) {
        demo = DemoFiles::create(err);
        if (!demo) return usage_error(err);
        L.session.shares.push_back({'C', demo->share_dir(), false});
        // The demo's script copies the scratch folder's own NOTES.TXT.
        if (L.mode == LabMode::demo) L.host_dir = demo->host_dir();
        if (L.keep_demo_files) demo->keep();
    }
    // This comes after the demo branch, so the current directory is used only when neither the
    // options nor the demo chose one.
    if (L.host_dir.empty()) L.host_dir = ".";
    std::error_code ec;
    if (!std::filesystem::is_directory(L.host_dir, ec))
        return usage_error("--host-dir " + L.host_dir + ": not a directory");
    std::string note;
    std::unique_ptr<DosProgram> prog = choose_program(L.program, note, err);
    if (!prog) return usage_error(err);
    // Declared after demo, so the session and its embedded server are destroyed before the demo
    // files' owner. The shell, declared later still, goes first and can unhook itself from a live
    // session.
    std::unique_ptr<Session> s = Session::open(L.session, err);
    if (!s) return usage_error(err);

    Console out;
    ShellOptions so;
    so.host_dir = L.host_dir;
    Shell sh(*s, *prog, out, so);
    describe_setup(out, L, *s, *prog, note);

    unsigned failed = 0;
    switch (L.mode) {
    case LabMode::demo:
        failed = run_demo(sh, out);
        if (demo) failed += demo_epilogue(out, *demo);
        break;
    case LabMode::commands: failed = run_lines(sh, out, split_commands(L.commands)); break;
    case LabMode::script: {
        std::ifstream in(L.script);
        if (!in) return usage_error("cannot read " + L.script);
        failed = run_stream(sh, out, in);
        break;
    }
    // Piped input has nobody to prompt, so it is run the same way as a script file.
    case LabMode::prompt: failed = isatty(STDIN_FILENO) ? run_prompt(sh, out) : run_stream(sh, out, std::cin); break;
    }
    if (demo && L.keep_demo_files) {
        out.line("[lab] the demo files are kept in " + demo->root());
    } else if (demo && L.mode == LabMode::demo) {
        out.line("[lab] " + demo->root() + " is removed as the lab exits; \"vardel-lab --demo --keep\" keeps it.");
    }
    // The count is reduced to 1 because an exit status keeps only its low eight bits: 256 failures
    // returned as they are would read as success.
    return failed ? exit_failed : 0;
}

} // namespace

int main(int argc, char** argv)
{
    LabOptions L;
    std::string err = parse_lab_options(std::vector<std::string>(argv + 1, argv + argc), L);
    if (!err.empty()) return usage_error(err);
    if (L.help) {
        fputs(lab_usage, stdout);
        return 0;
    }
    // Catching here also guarantees that run()'s locals are unwound, so their destructors run
    // before the process exits.
    try {
        return run(L);
    } catch (const std::exception& e) {
        fprintf(stderr, "vardel-lab: %s\n", e.what());
        return exit_failed;
    }
}
