// corvane's log: one line per event on stderr. When stderr is a stream of
// the journal (systemd sets JOURNAL_STREAM to its device and inode, see
// systemd.exec(5)), each line starts with its priority as sd-daemon(3)
// describes it ("<3>" for an error, "<4>" for a warning), which journald
// takes off and keeps as the entry's priority; on a terminal, a file or a
// pipe the lines stay as they are.
#pragma once
#include <string>

namespace corvane {

enum class LogLevel { error = 3, warning = 4, notice = 5, info = 6 };

// Whether JOURNAL_STREAM ("DEVICE:INODE") names the file open as fd.
bool fd_is_journal_stream(int fd, const char* journal_stream);

// The text as written: "corvane: " and the text ("corvane: warning: " for a
// warning), each line of a text of several lines prefixed with "<N>" when
// with_priority.
std::string log_text(LogLevel level, const std::string& text, bool with_priority);

// Writes log_text() to stderr in one write, with priorities when stderr is
// the journal (looked at once, on the first call).
void log_line(LogLevel level, const std::string& text);

// Lines that are already whole (the trace, the counters): as they are, with
// the priority prefix under the journal.
void log_raw(LogLevel level, const std::string& text);

} // namespace corvane
