// The ways vardel-lab drives its shell: an interactive prompt, a list of
// commands given with -c ("CMD; CMD"), a script file, and the demo. In the
// non-interactive ways every command is shown after the prompt, as a DOS
// console transcript.
#pragma once
#include <istream>
#include <string>
#include <vector>

#include "lab/shell/demo_files.h"
#include "lab/shell/shell.h"

// Each returns the number of commands that failed. A line that starts with
// '@' runs without being shown.
unsigned run_prompt(Shell& sh, Console& out);
unsigned run_lines(Shell& sh, Console& out, const std::vector<std::string>& lines);
unsigned run_stream(Shell& sh, Console& out, std::istream& in);

// "DIR F:; TYPE F:\A.TXT" -> {"DIR F:", "TYPE F:\A.TXT"}; ";;" stands for a
// ';' inside a command: "ECHO a;;b" -> {"ECHO a;b"}.
std::vector<std::string> split_commands(const std::string& text);

// The demo session: a scripted tour of VARDEL on the lab PC. Commands
// marked as expected to fail show DOS's refusals; the result is the number
// of commands whose outcome was not the expected one.
struct DemoStep {
    std::string command;
    bool should_fail = false;
};
const std::vector<DemoStep>& demo_steps();
unsigned run_demo(Shell& sh, Console& out);
// After the demo: what the share holds on the host now, and whether the file
// that went to the DOS drive and back is the one that left; 1 when not.
unsigned demo_epilogue(Console& out, const DemoFiles& files);
