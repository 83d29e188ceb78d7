// The shell's drivers; see lab_run.h.
#include "lab/shell/lab_run.h"

#include <unistd.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

namespace {

// A line that starts with '@' is not shown, as in a DOS batch file; after
// ECHO OFF no line is.
bool run_one(Shell& sh, Console& out, const std::string& line, bool first)
{
    const bool quiet = !line.empty() && line[0] == '@';
    const std::string cmd = quiet ? line.substr(1) : line;
    // The echo state is read before the command runs, so a command that turns echo off is itself
    // still shown.
    if (!quiet && sh.echo_on()) {
        if (!first) out.line();
        out.line(sh.prompt() + cmd);
    }
    return sh.execute(cmd);
}

} // namespace

// Works in two passes: the text is first cut at each single ';' or newline, then the pieces are
// trimmed and blank ones dropped, so "VER; ;MEM" gives two commands.
std::vector<std::string> split_commands(const std::string& text)
{
    std::vector<std::string> out;
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        // Pairs are taken from the left, so ";;;" is a literal ';' followed by a separator.
        if (ch == ';' && i + 1 < text.size() && text[i + 1] == ';') {
            cur += ';'; // ";;" is a ';' inside a command
            ++i;
        } else if (ch == ';' || ch == '\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    // The last command has no separator after it, so it is added here.
    out.push_back(cur);
    std::vector<std::string> kept;
    for (std::string& c : out) {
        size_t a = c.find_first_not_of(" \t\r"), b = c.find_last_not_of(" \t\r");
        if (a != std::string::npos) kept.push_back(c.substr(a, b - a + 1));
    }
    return kept;
}

// Stops after the command that requests the exit; that command still counts if it fails.
unsigned run_lines(Shell& sh, Console& out, const std::vector<std::string>& lines)
{
    unsigned failed = 0;
    bool first = true;
    for (const std::string& l : lines) {
        if (!run_one(sh, out, l, first)) ++failed;
        first = false;
        if (sh.exit_requested()) break;
    }
    return failed;
}

// Reads the input to its end before the first command runs, so commands cannot be fed in reaction
// to output. Blank lines are dropped, and a ';' does not split a line here.
unsigned run_stream(Shell& sh, Console& out, std::istream& in)
{
    std::vector<std::string> lines;
    std::string l;
    while (std::getline(in, l)) {
        // getline leaves the '\r' of a CRLF line ending in place, and it would become part of the
        // command.
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (l.find_first_not_of(" \t") == std::string::npos) continue;
        lines.push_back(l);
    }
    return run_lines(sh, out, lines);
}

unsigned run_prompt(Shell& sh, Console& out)
{
    out.line("Type HELP for the commands of the lab PC, EXIT to leave.");
    std::string l;
    unsigned failed = 0;
    while (!sh.exit_requested()) {
        if (sh.echo_on()) {
            out.line();
            out.write(sh.prompt());
        }
        // End of input leaves the loop like an exit; the empty line moves the cursor off the
        // prompt.
        if (!std::getline(std::cin, l)) {
            out.line();
            break;
        }
        if (!l.empty() && l[0] == '@') l.erase(0, 1);
        if (!sh.execute(l)) ++failed;
    }
    return failed;
}

// The order matters, because steps rely on earlier ones: DIR F: must fail before the VARDEL
// command and work after it, DEL must fail while +R is set, and BACKUP is emptied before RD.
const std::vector<DemoStep>& demo_steps()
{
    static const std::vector<DemoStep> steps = {
        // clang-format off
        {"VER"},
        {"DIR F:", true},
        {"VARDEL :: C-F"},
        {"DIR F:"},
        {"TYPE F:\\README.TXT"},
        {"COPY HOST:NOTES.TXT F:\\NOTES.TXT"},
        {"TYPE F:\\NOTES.TXT"},
        {"MD F:\\BACKUP"},
        {"COPY F:\\README.TXT F:\\BACKUP"},
        {"REN F:\\NOTES.TXT MEMO.TXT"},
        {"ATTRIB +R F:\\MEMO.TXT"},
        {"DIR F:\\"},
        {"COPY F:\\MEMO.TXT HOST:MEMO.TXT"},
        {"DEL F:\\MEMO.TXT", true},
        {"ATTRIB -R F:\\MEMO.TXT"},
        {"DEL F:\\MEMO.TXT"},
        {"DEL F:\\BACKUP\\README.TXT"},
        {"RD F:\\BACKUP"},
        {"MEM"},
        {"VARDEL /U"},
        {"DIR F:", true},
        // clang-format on
    };
    return steps;
}

unsigned run_demo(Shell& sh, Console& out)
{
    unsigned unexpected = 0;
    bool first = true;
    for (const DemoStep& s : demo_steps()) {
        bool ok = run_one(sh, out, s.command, first);
        first = false;
        // Counts both surprises: a success where failure was expected, and a failure where success
        // was.
        if (ok == s.should_fail) ++unexpected;
    }
    return unexpected;
}

namespace {
// A file that cannot be opened yields an empty string, the same as an empty file.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
} // namespace

// Call this after run_demo and while files still exists, since it reads what the demo's COPY steps
// left in both directories.
unsigned demo_epilogue(Console& out, const DemoFiles& files)
{
    namespace fs = std::filesystem;
    out.line();
    out.line("[lab] On the host, the server's share " + files.share_dir() + " now holds:");
    std::vector<std::string> lines;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(files.share_dir(), ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::string rel = fs::relative(it->path(), files.share_dir()).string();
        lines.push_back("[lab]   " + rel + " (" + std::to_string(it->file_size()) + " bytes)");
    }
    // Directory iteration has no specified order, so sorting keeps the listing the same from run
    // to run.
    std::sort(lines.begin(), lines.end());
    for (const std::string& l : lines) out.line(l);
    std::string sent = slurp(files.host_dir() + "/NOTES.TXT"), back = slurp(files.host_dir() + "/MEMO.TXT");
    // Two missing files would compare equal as empty strings, so an empty original counts as a
    // failure.
    if (!sent.empty() && sent == back) {
        out.line("[lab] HOST:MEMO.TXT came back from drive F: byte for byte equal to HOST:NOTES.TXT.");
        return 0;
    }
    out.line("[lab] HOST:MEMO.TXT differs from HOST:NOTES.TXT: the round trip through drive F: lost data.");
    return 1;
}
