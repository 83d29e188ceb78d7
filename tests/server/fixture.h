// Shared setup of the server tests: a temporary share directory, a server on
// it, and a protocol client talking to it in-process.
#pragma once
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "proto_client.h"
#include "server/dos_codes.h"
#include "server/server.h"

namespace test {

// Gives a server test a temporary share directory, a server on it and a protocol client that calls
// the server directly. SetUp() runs start(), which builds the server first, then the link that
// refers to it, then the client that refers to the link. A test may call start() again to get a
// fresh server over the same directory, so files on the share outlive the restart.
inline const MacAddr server_mac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
inline const MacAddr client_mac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
inline const MacAddr client2_mac = {0x02, 0x66, 0x77, 0x88, 0x99, 0xAA};
constexpr uint8_t drive_c = 2;

// Creates the directory on construction and removes it with its contents on destruction. mkdtemp
// replaces the six X characters in the buffer with a unique suffix, so the buffer must be
// writable.
class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/corvane-test-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir()
    {
        // FTW_DEPTH visits contents before their directory, because remove() cannot delete a
        // directory that still has entries. FTW_PHYS removes symlinks themselves instead of
        // following them out of the share.
        nftw(
            path.c_str(), [](const char* p, const struct stat*, int, FTW*) { return remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    std::string at(const std::string& rel) const { return path + "/" + rel; }
    void write(const std::string& rel, const std::string& content) const
    {
        std::ofstream(at(rel), std::ios::binary) << content;
    }
    std::string read(const std::string& rel) const
    {
        std::ifstream f(at(rel), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    bool exists(const std::string& rel) const { return access(at(rel).c_str(), F_OK) == 0; }
    void mkdir(const std::string& rel) const { ::mkdir(at(rel).c_str(), 0755); }
    std::string path;
};

class ServerTest : public ::testing::Test {
protected:
    void start(corvane::ServerOptions opt = {}, bool read_only = false)
    {
        opt.own_mac = server_mac;
        std::string err;
        srv = corvane::Server::create({{'C', dir.path, read_only}}, opt, err);
        ASSERT_TRUE(srv) << err;
        link = std::make_unique<InProcess>(*srv);
        c = std::make_unique<DosClient>(*link, client_mac, server_mac, drive_c);
    }
    void SetUp() override { start(); }
    // The new client borrows the current link, so get it after the last start(), which replaces
    // that link.
    std::unique_ptr<DosClient> other_client(MacAddr mac = client2_mac)
    {
        return std::make_unique<DosClient>(*link, mac, server_mac, drive_c);
    }

    // Declared first and therefore destroyed last: the server is gone before its share is removed.
    TempDir dir;
    std::unique_ptr<corvane::Server> srv;
    std::unique_ptr<InProcess> link;
    std::unique_ptr<DosClient> c;
};

} // namespace test
