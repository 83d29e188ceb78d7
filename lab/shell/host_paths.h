// HOST: paths: how a name typed after "HOST:" at the lab PC's prompt becomes
// a file of the host machine.
//
// The name is taken relative to the shell's host directory and never leaves
// it: an absolute name, ".." above the top and a symbolic link that leads out
// are refused, so a DOS command cannot write just anywhere on the host.
// Both '\' and '/' separate components, as DOS users type them. Each
// component matches as typed; when no entry of that exact name exists, an
// entry whose name differs only in letter case is used (the first in name
// order), because every DOS name around it is case-insensitive too.
#pragma once
#include <string>

struct HostPath {
    bool ok = false;
    std::string path;  // the host path, beneath the host directory
    std::string error; // why not, as the shell prints it
};

// `rest` is what follows "HOST:"; `root` the host directory.
HostPath resolve_host_path(const std::string& root, const std::string& rest);
