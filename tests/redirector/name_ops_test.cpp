// Remove, make and change directory, rename and delete: every row of their
// outcome table, the payloads sent, and the remove-directory test against
// the current directory (which refuses the current directory and its
// parents, but not a sibling whose name merely begins the same, and never
// compares past the 67 bytes of cds_path). Every row runs through the INT
// 2Fh entry and again with the dispatcher called directly.
#include <cstring>
#include <string>

#include "tests/builds.h"
#include "tests/case_name.h"
#include "handler_case.h"
#include "redirector/subfn.h"
#include "wire/frame.h"

namespace {

struct NameCase {
    const char* what;
    uint8_t sub;
    const char* fn1;
    Answer answer;
    Outcome out;
    std::optional<std::vector<uint8_t>> payload = std::nullopt;
    const char* fn2 = "F:\\NEW";
    const char* cur = "F:\\CUR\\DIR"; // cds_path of the drive (remove directory)
};

std::vector<uint8_t> path(const char* s) { return text(s); }

// A current directory that fills all 67 bytes of cds_path, and the same
// with one byte more right behind it (in the CDS's next field): a
// comparison that went on past cds_path would see that byte.
const std::string full_cds_path = "F:\\" + std::string(cds_path_len - 3, 'D');
const std::string full_then_q = full_cds_path + "Q";
const std::string full_then_backslash = full_cds_path + "\\";

const NameCase name_cases[] = {
    // remove directory
    // clang-format off
    {"rmdir: the current directory", sub_rmdir, "F:\\CUR\\DIR", no_query(), err(16)},
    {"rmdir: a parent of it", sub_rmdir, "F:\\CUR", no_query(), err(16)},
    {"rmdir: the root can never be removed", sub_rmdir, "F:\\", no_query(), err(5)},
    {"rmdir: empty name", sub_rmdir, "", no_query(), err(16)},
    {"rmdir: FOO while in FOOBAR is a sibling", sub_rmdir, "F:\\FOO", ok_reply(), ok(), path("\\FOO"),
     "F:\\NEW", "F:\\FOOBAR"},
    {"rmdir: FOO while in FOO\\BAR is a parent", sub_rmdir, "F:\\FOO", no_query(), err(16), std::nullopt,
     "F:\\NEW", "F:\\FOO\\BAR"},
    {"rmdir: a directory beside the current one", sub_rmdir, "F:\\CUR\\OTHER", ok_reply(), ok(),
     path("\\CUR\\OTHER")},
    {"rmdir: below the current directory", sub_rmdir, "F:\\CUR\\DIR\\SUB", ok_reply(), ok(),
     path("\\CUR\\DIR\\SUB")},
    {"rmdir: the test is case-sensitive", sub_rmdir, "F:\\cur", ok_reply(), ok(), path("\\cur")},
    {"rmdir: one character", sub_rmdir, "F", no_query(), err(3), std::nullopt, "F:\\NEW", "F:\\"},
    {"rmdir: the current directory filling cds_path", sub_rmdir, full_cds_path.c_str(), no_query(), err(16),
     std::nullopt, "F:\\NEW", full_then_q.c_str()},
    {"rmdir: a name longer than a full cds_path", sub_rmdir, full_then_backslash.c_str(), ok_reply(), ok(),
     path(full_then_backslash.c_str() + 2), "F:\\NEW", full_then_backslash.c_str()},
    {"rmdir: no reply", sub_rmdir, "F:\\X", silence(), err(2), path("\\X")},
    {"rmdir: reply with a payload", sub_rmdir, "F:\\X", ok_reply({1}), err(2)},
    {"rmdir: refused", sub_rmdir, "F:\\X", status_reply(5), err(5)},
    {"rmdir: done", sub_rmdir, "F:\\X", ok_reply(), ok()},
    // clang-format on
    // make directory
    // clang-format off
    {"mkdir: one character", sub_mkdir, "F", no_query(), err(3)},
    {"mkdir: the root sends one backslash", sub_mkdir, "F:\\", ok_reply(), ok(), path("\\")},
    {"mkdir: no reply", sub_mkdir, "F:\\NEW\\DIR", silence(), err(2), path("\\NEW\\DIR")},
    {"mkdir: reply with a payload", sub_mkdir, "F:\\X", status_reply(5, {1, 2}), err(2)},
    {"mkdir: refused", sub_mkdir, "F:\\X", status_reply(0x52), err(0x52)},
    {"mkdir: done", sub_mkdir, "F:\\X", ok_reply(), ok()},
    // clang-format on
    // change directory
    // clang-format off
    {"chdir: one character", sub_chdir, "F", no_query(), err(3)},
    {"chdir: no reply", sub_chdir, "F:\\D", silence(), err(3), path("\\D")},
    {"chdir: reply with a payload", sub_chdir, "F:\\D", ok_reply({0}), err(3)},
    {"chdir: refused", sub_chdir, "F:\\D", status_reply(3), err(3)},
    {"chdir: done", sub_chdir, "F:\\D", ok_reply(), ok()},
    // clang-format on
    // rename
    // clang-format off
    {"rename: another drive letter: not the same device", sub_rename, "F:\\OLD", no_query(), err(0x11), std::nullopt,
     "G:\\NEW"},
    {"rename: a device as the new name (MS-DOS 7 and 8)", sub_rename, "F:\\OLD", no_query(), err(5), std::nullopt,
     "P:/NUL"},
    {"rename: a device on the same drive letter", sub_rename, "F:\\OLD", no_query(), err(5), std::nullopt, "F:/CON"},
    {"rename: old name of one character", sub_rename, "F", no_query(), err(2), std::nullopt, "F:\\NEW"},
    {"rename: '?' in the new name", sub_rename, "F:\\OLD", no_query(), err(3), std::nullopt, "F:\\N?W"},
    {"rename: '*' in a directory of the new name", sub_rename, "F:\\OLD", no_query(), err(3), std::nullopt,
     "F:\\*\\NEW"},
    {"rename: new name of one character", sub_rename, "F:\\OLD", no_query(), err(3), std::nullopt, "F"},
    {"rename: wildcards in the old name are sent", sub_rename, "F:\\O?D.*", ok_reply(), ok(),
     cat({{6}, path("\\O?D.*"), path("\\NEW.TXT")}), "F:\\NEW.TXT"},
    {"rename: no reply", sub_rename, "F:\\A", silence(), err(2), cat({{2}, path("\\A"), path("\\NEW")})},
    {"rename: reply with a payload", sub_rename, "F:\\A", ok_reply({9}), err(2)},
    {"rename: refused", sub_rename, "F:\\A", status_reply(5), err(5)},
    {"rename: done", sub_rename, "F:\\A", ok_reply(), ok()},
    // clang-format on
    // delete
    // clang-format off
    {"delete: one character", sub_delete, "F", no_query(), err(2)},
    {"delete: no reply", sub_delete, "F:\\GONE.TXT", silence(), err(2), path("\\GONE.TXT")},
    {"delete: reply with a payload hands on its status", sub_delete, "F:\\A", status_reply(5, {1}), err(5)},
    {"delete: reply with a payload and status 0", sub_delete, "F:\\A", ok_reply({1}), err(0)},
    {"delete: refused", sub_delete, "F:\\A", status_reply(2), err(2)},
    {"delete: done", sub_delete, "F:\\*.BAK", ok_reply(), ok(), path("\\*.BAK")},
    // clang-format on
};

class NameOps : public BuildRow<NameCase> {
public:
    using BuildRow::BuildRow;

protected:
    // The case through the INT 2Fh entry, or with the dispatcher called
    // directly (which on the real VARDEL.COM also checks every register the
    // compiled code keeps, their upper halves too).
    void run(bool direct)
    {
        const NameCase& c = row();
        SCOPED_TRACE(c.what);
        RedirLab lab(build());
        lab.set_name(sda_fn1, c.fn1);
        lab.set_name(sda_fn2, c.fn2);
        lab.m.mem.write(far_add(lab.cds(RedirLab::local_f), cds_path), c.cur, strlen(c.cur) + 1);
        lab.m.mem.wfar(lab.sda_at(sda_cur_cds), lab.cds(RedirLab::local_f));
        arm(lab, c.sub, c.answer);
        CpuRegs out = direct ? lab.dispatch(c.sub) : lab.request(c.sub);
        EXPECT_TRUE(lab.chained.empty());
        check_outcome(out, c.out);
        check_sent(lab, c.sub, c.answer, c.payload);
    }
};

// An empty name names no drive, so the entry passes it on; the handler is
// reached directly to see what it would do.
TABLE_TEST(Table, NameOps, Outcome, name_cases, CaseWhat()) { run(!row().fn1[0]); }

TABLE_TEST(Table, NameOps, OutcomeFromTheDispatcher, name_cases, CaseWhat()) { run(true); }

} // namespace
