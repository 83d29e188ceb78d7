// The command interpreter; see shell.h. A line is a verb and arguments
// separated by blanks; double quotes keep blanks inside an argument (for
// host paths). "X:" alone changes the current drive, as in DOS.
#include "lab/shell/shell.h"

#include <algorithm>
#include <cctype>

#include "lab/shell/shell_text.h"
#include "state/dos_layout.h"

namespace {

// Carries a typed line to the code that runs it. execute() splits the line into words, detaches an
// argument glued to the verb, and then tries a drive change, the command table filled by the
// constructor and finally the built-ins, which act on the shell's own flags. Whichever handles the
// line returns false on failure, and execute() alone counts those. For as long as the shell lives,
// text printed by the simulated DOS goes to its console as well.
CommandArgs split_words(const std::string& line)
{
    CommandArgs out;
    std::string cur;
    bool quoted = false, any = false;
    for (char ch : line) {
        // Quotes are dropped and may start inside a word: HOST:"a b" becomes the single argument
        // HOST:a b. Setting any lets "" produce an empty argument.
        if (ch == '"') {
            quoted = !quoted;
            any = true;
            continue;
        }
        if (!quoted && std::isspace(static_cast<unsigned char>(ch))) {
            if (any) out.push_back(cur);
            cur.clear();
            any = false;
            continue;
        }
        cur += ch;
        any = true;
    }
    // The last word has no blank after it; an unclosed quote also ends here, with the rest of the
    // line in one argument.
    if (any) out.push_back(cur);
    return out;
}

// DOS takes "CD\", "CD.." and "MD\X" without a blank after the verb.
void split_glued_verb(CommandArgs& words)
{
    if (words.empty()) return;
    std::string& w = words[0];
    size_t cut = w.find_first_of("\\.");
    // A cut at 0 would leave an empty verb, so words such as "..\X" stay whole.
    if (cut == std::string::npos || cut == 0) return;
    std::string verb = upper(w.substr(0, cut));
    // Other words keep their dot or backslash, which is how "ECHO." reaches execute() in one
    // piece.
    if (verb != "CD" && verb != "CHDIR" && verb != "MD" && verb != "RD" && verb != "DIR") return;
    // Copied before w is shortened: "CD.." is cut at 2 into "CD" and "..". The insert below may
    // move the words, so w must not be used after it.
    std::string rest = w.substr(cut);
    w = w.substr(0, cut);
    words.insert(words.begin() + 1, rest);
}

const char* const help_text =
    "Commands of the lab PC:\n"
    "  DIR [path]                 list a directory\n"
    "  TYPE file                  show a text file\n"
    "  COPY source target         copy a file; either side may be HOST:path,\n"
    "                             a file of the host machine\n"
    "  MD dir, RD dir, CD [dir]   make, remove, change directory\n"
    "  DEL file, REN file name    delete, rename (wildcards allowed)\n"
    "  ATTRIB [+R|-R] [+A|-A] [+H|-H] [+S|-S] [file]\n"
    "  X:                         change the current drive\n"
    "  VARDEL args                run VARDEL (try VARDEL :: C-F, VARDEL /U)\n"
    "  MEM                        conventional memory and who holds it\n"
    "  ECHO text, ECHO OFF|ON, REM text, VER, HELP, EXIT\n"
    "A line that starts with @ is not shown; -c takes ;; for a ; in a command.\n";

} // namespace

Shell::Shell(Session& s, DosProgram& program, Console& out, ShellOptions opt) : ctx_{s, program, out, std::move(opt)}
{
    register_dir_commands(commands_);
    register_file_commands(commands_);
    register_tree_commands(commands_);
    register_copy_command(commands_);
    register_system_commands(commands_);
    // The callback captures this, so the destructor has to clear it before the session can print
    // again.
    s.dos.on_print = [this](const std::string& text) { ctx_.out.write(text); };
}

Shell::~Shell() { ctx_.s.dos.on_print = nullptr; }

std::string Shell::prompt() const
{
    // current_drive() takes a non-const context but only reads the machine's memory.
    ShellContext& c = const_cast<ShellContext&>(ctx_);
    uint8_t d = current_drive(c);
    std::string dir = c.s.files.current_dir(d);
    // Anything shorter than "C:\" is no full directory, so the root is shown instead; drive 2
    // gives "C:\".
    if (dir.size() < 3) dir = std::string(1, static_cast<char>('A' + d)) + ":\\";
    return dir + ">";
}

bool Shell::change_drive(const std::string& verb)
{
    uint8_t d = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(verb[0])) - 'A');
    DosKernel& k = ctx_.s.dos;
    // The range test comes first so that no entry past the table is read. An entry with zero flags
    // is an undefined drive.
    if (d >= k.cds_entries() || ctx_.s.machine.mem.r16(far_add(k.cds(d), cds_flags)) == 0)
        return fail(ctx_, dos_error_text(15));
    // current_drive() reads this same byte, so the prompt and paths without a drive letter follow
    // the change.
    ctx_.s.machine.mem.w8(far_add(k.sda(), sda_current_drive), d);
    return true;
}

bool Shell::run_builtin(const std::string& verb, const CommandArgs& args)
{
    if (verb == "REM") return true;
    if (verb == "EXIT") {
        exit_ = true;
        return true;
    }
    if (verb == "ECHO") {
        std::string t;
        // Words are rejoined with one blank each, so runs of blanks shrink and quotes are gone.
        for (size_t i = 0; i < args.size(); ++i) t += (i ? " " : "") + args[i];
        if (args.size() == 1 && (upper(t) == "ON" || upper(t) == "OFF")) {
            echo_ = upper(t) == "ON";
        } else if (args.empty()) {
            ctx_.out.line(echo_ ? "ECHO is on" : "ECHO is off");
        } else {
            ctx_.out.line(t);
        }
        return true;
    }
    if (verb == "HELP" || verb == "?") {
        ctx_.out.write(help_text);
        return true;
    }
    if (verb == "CLS") return true;
    return fail(ctx_, "Bad command or file name");
}

bool Shell::execute(const std::string& line)
{
    CommandArgs words = split_words(line);
    split_glued_verb(words);
    if (words.empty()) return true;
    std::string verb = upper(words[0]);
    if (verb == "ECHO.") {
        ctx_.out.line();
        return true;
    }
    CommandArgs args(words.begin() + 1, words.end());
    bool ok;
    try {
        // With arguments after it, "F:" is not a drive change and goes on to the lookups below.
        if (verb.size() == 2 && verb[1] == ':' && std::isalpha(static_cast<unsigned char>(verb[0])) && args.empty()) {
            ok = change_drive(verb);
        } else if (auto it = commands_.find(verb); it != commands_.end()) {
            ok = it->second(ctx_, args);
        } else {
            ok = run_builtin(verb, args);
        }
    } catch (const LabFault& e) {
        // A fault in the simulated PC fails this one command; the shell stays usable for the next
        // line.
        ok = fail(ctx_, std::string("lab fault: ") + e.what());
    }
    if (!ok) ++failures_;
    return ok;
}
