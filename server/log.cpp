/*
 * Builds each log text completely in memory, then writes it straight to stderr. Whether lines
 * carry a priority prefix depends on stderr being the journal, which is decided at the first call
 * and kept.
 */
#include "server/log.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

bool fd_is_journal_stream(int fd, const char* journal_stream)
{
    if (!journal_stream || !*journal_stream) return false;
    unsigned long long dev = 0, ino = 0;
    char tail = 0;
    // The %c must match nothing: "8:123" converts two fields and passes, "8:123x" converts three
    // and is refused.
    if (sscanf(journal_stream, "%llu:%llu%c", &dev, &ino, &tail) != 2) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    // A process can inherit the variable while its stderr is redirected, so both numbers must
    // match the open file.
    return static_cast<unsigned long long>(st.st_dev) == dev && static_cast<unsigned long long>(st.st_ino) == ino;
}

namespace {

std::string with_prefixes(LogLevel level, const std::string& text, bool with_priority)
{
    std::string out;
    const std::string prefix = with_priority ? "<" + std::to_string(static_cast<int>(level)) + ">" : "";
    size_t at = 0;
    // "a\n" gives one line and "a\n\nb" three, the empty one prefixed too; empty text gives
    // nothing.
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        out += prefix;
        out.append(text, at, end - at);
        out += '\n';
        at = end + 1;
    }
    return out;
}

bool stderr_is_journal()
{
    static const bool journal = fd_is_journal_stream(STDERR_FILENO, getenv("JOURNAL_STREAM"));
    return journal;
}

void write_stderr(const std::string& s)
{
    // One write per event, so lines of the watchdog's thread and the loop's
    // never interleave.
    size_t done = 0;
    // write() may accept only part, so the next call starts after it.
    while (done < s.size()) {
        ssize_t n = write(STDERR_FILENO, s.data() + done, s.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

} // namespace

std::string log_text(LogLevel level, const std::string& text, bool with_priority)
{
    std::string line = "corvane: ";
    if (level == LogLevel::warning) line += "warning: ";
    line += text;
    return with_prefixes(level, line, with_priority);
}

void log_line(LogLevel level, const std::string& text)
{
    // Output still buffered by stdio must go first, or the direct write would overtake it.
    fflush(stderr);
    write_stderr(log_text(level, text, stderr_is_journal()));
}

void log_raw(LogLevel level, const std::string& text)
{
    fflush(stderr);
    write_stderr(with_prefixes(level, text, stderr_is_journal()));
}

} // namespace corvane
