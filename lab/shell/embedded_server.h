// corvane inside the lab process: the server on one end of an in-process
// link pair, the lab PC's packet driver (through its faulty link) on the
// other. Every poll of the waiting DOS program lets the server answer what
// has arrived, so a query's reply is there at once -- the lab needs nothing
// else running, and a session is repeatable.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "lab/link_pair.h"
#include "server/server.h"

class EmbeddedServer {
public:
    // Null with error set when a share cannot be used.
    static std::unique_ptr<EmbeddedServer> create(const std::vector<corvane::ShareSpec>& shares, const MacAddr& mac,
                                                  std::string& error);

    // The end the client's packet driver is attached to.
    Link& client_end() { return pair_.a(); }
    // Answers every frame that has arrived; true if any was answered.
    bool step();

    corvane::Server& server() { return *server_; }

private:
    explicit EmbeddedServer(std::unique_ptr<corvane::Server> s) : server_(std::move(s)) {}

    std::unique_ptr<corvane::Server> server_;
    LinkPair pair_;
    int steps_since_expiry_ = 0;
};
