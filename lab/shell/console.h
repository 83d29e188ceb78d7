// The lab PC's screen as the host shows it: everything the DOS program
// prints (through INT 21h AH=09h) and everything the shell prints goes
// here, in order. DOS ends lines with CR LF; on the host terminal, a pipe or
// a log file a line ends with LF, so CR LF is written as LF. A copy of the
// text (with LF line ends) is kept for tests.
#pragma once
#include <cstdio>
#include <string>

class Console {
public:
    // out may be null: text is only kept.
    explicit Console(FILE* out = stdout) : out_(out) {}

    void write(const std::string& text);
    void line(const std::string& text = "") { write(text + "\n"); }
    // A status line that the next status or text replaces (progress). On a
    // terminal it is redrawn in place; elsewhere it is written only when
    // final is set or the caller asks for a line.
    void status(const std::string& text, bool final);

    bool is_terminal() const;
    const std::string& text() const { return kept_; }
    void clear_text() { kept_.clear(); }
    void set_keep(bool on) { keep_ = on; }

private:
    void emit(const std::string& s);
    void end_status();

    FILE* out_;
    std::string kept_;
    bool keep_ = true;
    bool pending_cr_ = false;
    size_t status_len_ = 0;
};
