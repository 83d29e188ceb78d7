// What corvane tells its operator: the trace's status words in DOS terms,
// the paths each query names, the error counter of --stats, and the log line for a client that --allow
// refuses.
#include "fixture.h"

using namespace test;
using namespace corvane;

namespace {

class Observe : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        srv->set_trace([this](const std::string& l) { trace.push_back(l); });
    }
    // The reply lines of the trace for function f.
    std::vector<std::string> replies(uint8_t f) const
    {
        char tag[16];
        snprintf(tag, sizeof tag, "func=%02Xh ", f);
        std::vector<std::string> out;
        for (const std::string& l : trace)
            if (l.rfind("reply ", 0) == 0 && l.find(tag) != std::string::npos) out.push_back(l);
        return out;
    }
    uint64_t errors() const { return srv->clients().all().at(client_mac).counters.errors; }
    std::vector<std::string> trace;
};

// Would catch a disk-information reply traced as "status=63552" (its status
// word is sectors per cluster and the media byte) and errors traced as bare
// numbers.
TEST_F(Observe, TraceShowsStatusWordsInDosTerms)
{
    ASSERT_TRUE(c->diskinfo().got);
    c->getattr("\\NONE.TXT");
    std::vector<std::string> disk = replies(fn_diskinfo), attr = replies(fn_getattr);
    ASSERT_EQ(disk.size(), 1u);
    ASSERT_EQ(attr.size(), 1u);
    EXPECT_NE(disk[0].find(" diskinfo ok sectors-per-cluster="), std::string::npos) << disk[0];
    EXPECT_NE(disk[0].find(" media=F8h"), std::string::npos) << disk[0];
    EXPECT_NE(attr[0].find(" getattr error=2 (file not found)"), std::string::npos) << attr[0];
    for (const std::string& l : trace) EXPECT_EQ(l.find("status="), std::string::npos) << l;
}

// Would catch a trace that hides what a kernel asked for: the path of each
// query as sent, padding and bytes outside ASCII visible, both names of a
// rename, the words of an open and the attribute of a search.
TEST_F(Observe, TraceShowsThePathsOfEachQuery)
{
    c->getattr("\\SUB\\NUL");
    c->rename("\\A.TXT", "\\B.TXT");
    c->open_like(fn_extopen, 0x20, 0x12, 0x42, "\\FCB     .TXT");
    c->find_first(0x08, "\\SUB\\????????.???");
    c->del(std::string("\\\x81\"Q\x7F"));
    std::vector<std::string> queries;
    for (const std::string& l : trace)
        if (l.rfind("query ", 0) == 0) queries.push_back(l.substr(l.find(" len=")));
    const std::vector<std::string> want = {
        " len=8 path=\"\\SUB\\NUL\"",
        " len=13 from=\"\\A.TXT\" to=\"\\B.TXT\"",
        " len=19 param=0020h action=0012h mode=0042h path=\"\\FCB     .TXT\"",
        " len=18 attr=08h path=\"\\SUB\\????????.???\"",
        " len=5 path=\"\\\\x81\\x22Q\\x7F\"",
    };
    EXPECT_EQ(queries, want);
}

// Would catch --stats counting the end of every directory listing (and the
// disk information every DIR asks for) as an error of the client.
TEST_F(Observe, ListingEndAndDiskInfoAreNoErrors)
{
    dir.write("A.TXT", "a");
    ASSERT_TRUE(c->diskinfo().got);
    EXPECT_EQ(c->list("\\*.*", 0, all11).size(), 1u);
    EXPECT_EQ(c->last_find_status, err_no_more_files);
    EXPECT_EQ(errors(), 0u);
    c->getattr("\\NONE.TXT");
    EXPECT_EQ(errors(), 1u) << "a real failure is still counted";
}

// Would catch refusals by --allow that show only as a counter, or a log
// line for every refused frame.
TEST_F(ServerTest, AllowRefusalLoggedOncePerClient)
{
    ServerOptions opt;
    opt.allow = {client2_mac};
    start(opt);
    std::vector<std::string> log;
    srv->set_log([&](const std::string& l) { log.push_back(l); });
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(c->query(fn_chdir, DosClient::path("\\")).got);
    EXPECT_TRUE(other_client()->query(fn_chdir, DosClient::path("\\")).got);
    size_t refused = 0;
    for (const std::string& l : log)
        if (l.find("refused") != std::string::npos) {
            ++refused;
            EXPECT_NE(l.find(mac_text(client_mac)), std::string::npos) << l;
            EXPECT_NE(l.find("--allow"), std::string::npos) << l;
        }
    EXPECT_EQ(refused, 1u);
    EXPECT_EQ(srv->counters().not_allowed, 3u);
}

} // namespace
