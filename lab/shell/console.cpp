// The lab console; see console.h.
#include "lab/shell/console.h"

#include <unistd.h>

// Text passes through write, which erases a pending status line, turns CR LF into LF and hands the
// result to emit for the copy and the stream. Progress text skips emit, so it is never kept; only
// its length is remembered for erasing it.
bool Console::is_terminal() const { return out_ && isatty(fileno(out_)); }

void Console::emit(const std::string& s)
{
    if (keep_) kept_ += s;
    if (out_) {
        fwrite(s.data(), 1, s.size(), out_);
        fflush(out_);
    }
}

void Console::end_status()
{
    if (!status_len_) return;
    if (out_) {
        fputc('\r', out_);
        fputs(std::string(status_len_, ' ').c_str(), out_);
        fputc('\r', out_);
    }
    status_len_ = 0;
}

void Console::write(const std::string& text)
{
    end_status();
    std::string s;
    s.reserve(text.size());
    for (char c : text) {
        // The flag outlives the call, so a CR LF split over two writes still becomes one LF. A CR
        // before another character is written out late.
        if (pending_cr_) {
            pending_cr_ = false;
            if (c != '\n') s += '\r';
        }
        if (c == '\r') {
            pending_cr_ = true;
            continue;
        }
        s += c;
    }
    emit(s);
}

void Console::status(const std::string& text, bool final)
{
    if (is_terminal()) {
        end_status();
        if (final) {
            emit(text + "\n");
            return;
        }
        fputs(text.c_str(), out_);
        fflush(out_);
        status_len_ = text.size();
        return;
    }
    if (final) emit(text + "\n");
}
