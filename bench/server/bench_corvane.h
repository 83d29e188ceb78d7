// The server side of the corvane benchmarks: a scratch share holding
// DATA.BIN (a fixed byte pattern), a corvane on it answering over UDP
// loopback, its event loop in a thread of its own.
#pragma once
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/mac.h"
#include "server/event_loop.h"
#include "server/link.h"
#include "server/server.h"

struct BenchCorvane {
    std::string dir, path;     // the share and its DATA.BIN
    uint16_t port = 0;         // corvane's UDP port on 127.0.0.1
    std::thread thread;        // the event loop's
    size_t receive_buffer = 0; // what the kernel granted the link

    // False with err set when the share, the server or the link fails.
    bool start(size_t file_size, const MacAddr& mac, std::string& err)
    {
        char tmpl[] = "/tmp/corvane-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return err = "no scratch directory", false;
        dir = tmpl;
        path = dir + "/DATA.BIN";
        std::vector<uint8_t> data(file_size);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
        FILE* f = fopen(path.c_str(), "wb");
        if (!f || fwrite(data.data(), 1, data.size(), f) != data.size()) {
            if (f) fclose(f);
            return err = "cannot write " + path, false;
        }
        fclose(f);
        corvane::ServerOptions opt;
        opt.own_mac = mac;
        srv_ = corvane::Server::create({{'C', dir, true}}, opt, err);
        link_ = corvane::open_udp_link("127.0.0.1:0", err);
        if (!srv_ || !link_) return false;
        port = corvane::udp_link_port(*link_);
        loop_ = std::make_unique<corvane::EventLoop>(*srv_, *link_, corvane::LoopOptions{});
        receive_buffer = loop_->receive_buffer();
        thread = std::thread([this] { loop_->run(); });
        return true;
    }
    void stop()
    {
        if (!loop_) return;
        loop_->request_stop();
        thread.join();
        loop_.reset();
    }
    ~BenchCorvane()
    {
        stop();
        if (!path.empty()) unlink(path.c_str());
        if (!dir.empty()) rmdir(dir.c_str());
    }

private:
    std::unique_ptr<corvane::Server> srv_;
    std::unique_ptr<corvane::Link> link_;
    std::unique_ptr<corvane::EventLoop> loop_;
};
