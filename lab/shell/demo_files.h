// The files the lab starts with when no share is given: a scratch directory
// holding the share the in-process corvane serves as its drive C: (a few
// DOS files, a directory, a file whose host name is no DOS name) and a host
// directory for HOST: paths with a file to copy in. Removed at the end
// unless kept.
#pragma once
#include <memory>
#include <string>

class DemoFiles {
public:
    static std::unique_ptr<DemoFiles> create(std::string& error);
    ~DemoFiles();

    const std::string& root() const { return root_; }
    std::string share_dir() const { return root_ + "/share"; }
    std::string host_dir() const { return root_ + "/host"; }
    void keep() { keep_ = true; }

private:
    explicit DemoFiles(std::string root) : root_(std::move(root)) {}
    std::string root_;
    bool keep_ = false;
};
