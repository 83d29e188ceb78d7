// The two ends of a COPY: a file on a lab PC drive, read or written through
// the lab DOS's handle calls, or a file of the host machine.
//
// A DOS end transfers big pieces (one DOS call moves up to 32 KB, which the
// redirector splits into queries). When a call fails -- on a lossy network
// a query can lose all of its sends -- the piece is done again in pieces of
// one query each, at the same file position, each tried a few times; that
// is what a user answering "Retry" would get, and it is safe because reads
// and writes name their absolute position. After one such failure the
// network is taken to be lossy and the rest of the file goes in pieces of
// one query, so a lost query costs one query again, not a whole piece.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lab/dos_files.h"

constexpr uint16_t copy_piece = 0x8000;
// One query's worth of data either way (a read query carries up to 1030).
constexpr uint16_t copy_small_piece = 1024;
constexpr int copy_tries_per_query = 8;

class CopyReader {
public:
    virtual ~CopyReader() = default;
    // Up to n bytes from pos; fewer only at the end of the file.
    virtual bool read(uint32_t pos, uint16_t n, std::vector<uint8_t>& out, std::string& error) = 0;
    virtual void close() = 0;
    unsigned retries = 0; // pieces done again after a failed call
    uint16_t piece() const { return retries ? copy_small_piece : copy_piece; }
};

class CopyWriter {
public:
    virtual ~CopyWriter() = default;
    virtual bool write(uint32_t pos, const std::vector<uint8_t>& data, std::string& error) = 0;
    virtual bool close(std::string& error) = 0;
    unsigned retries = 0;
    uint16_t piece() const { return retries ? copy_small_piece : copy_piece; }
};

// Null with error set when the file cannot be opened or created.
std::unique_ptr<CopyReader> open_dos_reader(DosFiles& files, const std::string& path, std::string& error);
std::unique_ptr<CopyWriter> open_dos_writer(DosFiles& files, const std::string& path, std::string& error);
std::unique_ptr<CopyReader> open_host_reader(const std::string& path, std::string& error);
std::unique_ptr<CopyWriter> open_host_writer(const std::string& path, std::string& error);
