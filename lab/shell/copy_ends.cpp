// The ends of a COPY; see copy_ends.h.
#include "lab/shell/copy_ends.h"

#include <cerrno>
#include <cstring>

#include "lab/shell/shell_text.h"

namespace {

// Both ends of a copy are built here, as readers and writers over DOS handles or host streams. The
// open functions return null with a message on failure; otherwise the object owns its handle or
// stream and closes it at the latest in its destructor. Each transfer seeks to its absolute
// position first. The DOS ends try the whole piece once, then count a retry and go through
// by_query, and that count makes piece() smaller for the caller.
constexpr uint8_t open_read = 0x00;
constexpr uint16_t create_attr = 0x00;

class DosReader : public CopyReader {
public:
    DosReader(DosFiles& f, uint16_t h) : f_(f), h_(h) {}
    ~DosReader() override { close(); }

    bool read(uint32_t pos, uint16_t n, std::vector<uint8_t>& out, std::string& error) override
    {
        // Only an error code leads to a retry; a short read without one is the end of the file and
        // counts as success.
        if (!once(pos, n, out)) return true;
        ++retries;
        return by_query(pos, n, out, error);
    }
    void close() override
    {
        // May be called more than once: the destructor calls it again after an explicit close.
        if (open_) f_.close(h_);
        open_ = false;
    }

private:
    uint16_t once(uint32_t pos, uint16_t n, std::vector<uint8_t>& out)
    {
        uint32_t at = 0;
        if (uint16_t e = f_.seek(h_, SeekFrom::start, static_cast<int32_t>(pos), at)) return e;
        return f_.read(h_, n, out);
    }
    // One query's worth at a time, each tried again on failure.
    bool by_query(uint32_t pos, uint16_t n, std::vector<uint8_t>& out, std::string& error)
    {
        // Drops what the failed attempt may have left, since the size of out is also the progress
        // counter below.
        out.clear();
        std::vector<uint8_t> part;
        while (out.size() < n) {
            // A piece of 2500 bytes is read as 1024, 1024 and 452.
            uint16_t want = static_cast<uint16_t>(std::min<size_t>(copy_small_piece, n - out.size()));
            uint16_t e = 0;
            // Each try seeks again, so an attempt that moved the file pointer does no harm. After
            // the loop e is nonzero only if all the tries failed.
            for (int t = 0; t < copy_tries_per_query; ++t) {
                if (!(e = once(static_cast<uint32_t>(pos + out.size()), want, part))) break;
                ++retries;
            }
            if (e) {
                error = "Read fault - " + dos_error_text(e);
                return false;
            }
            out.insert(out.end(), part.begin(), part.end());
            // A short part is the end of the file; what has been gathered so far is returned as
            // success.
            if (part.size() < want) break;
        }
        return true;
    }

    DosFiles& f_;
    uint16_t h_;
    bool open_ = true;
};

class DosWriter : public CopyWriter {
public:
    DosWriter(DosFiles& f, uint16_t h) : f_(f), h_(h) {}
    ~DosWriter() override
    {
        // A destructor cannot report an error, so a caller that needs the result must call close
        // itself.
        std::string ignored;
        close(ignored);
    }

    bool write(uint32_t pos, const std::vector<uint8_t>& data, std::string& error) override
    {
        uint16_t written = 0;
        uint16_t e = once(pos, data, written);
        if (!e && written == data.size()) return true;
        // DOS reports a full disk as a short count without an error code. Trying again would not
        // help, so this case skips by_query.
        if (!e) return short_write(error);
        ++retries;
        return by_query(pos, data, error);
    }
    bool close(std::string& error) override
    {
        if (!open_) return true;
        // Cleared before the call, so a failed close is not repeated by the destructor.
        open_ = false;
        if (uint16_t e = f_.close(h_)) {
            error = dos_error_text(e);
            return false;
        }
        return true;
    }

private:
    static bool short_write(std::string& error)
    {
        error = "Insufficient disk space";
        return false;
    }
    uint16_t once(uint32_t pos, const std::vector<uint8_t>& data, uint16_t& written)
    {
        uint32_t at = 0;
        if (uint16_t e = f_.seek(h_, SeekFrom::start, static_cast<int32_t>(pos), at)) return e;
        return f_.write(h_, data, written);
    }
    bool by_query(uint32_t pos, const std::vector<uint8_t>& data, std::string& error)
    {
        // Starts again from the beginning of the piece, because a failed call does not tell how
        // much of it arrived; the same bytes go to the same positions.
        for (size_t done = 0; done < data.size();) {
            size_t n = std::min<size_t>(copy_small_piece, data.size() - done);
            std::vector<uint8_t> part(data.begin() + static_cast<long>(done),
                                      data.begin() + static_cast<long>(done + n));
            uint16_t e = 0, written = 0;
            for (int t = 0; t < copy_tries_per_query; ++t) {
                if (!(e = once(static_cast<uint32_t>(pos + done), part, written))) break;
                ++retries;
            }
            if (e) {
                error = "Write fault - " + dos_error_text(e);
                return false;
            }
            // The retries cover error codes only; a short count ends the copy here too.
            if (written != n) return short_write(error);
            done += n;
        }
        return true;
    }

    DosFiles& f_;
    uint16_t h_;
    bool open_ = true;
};

class HostReader : public CopyReader {
public:
    explicit HostReader(FILE* f) : f_(f) {}
    ~HostReader() override { close(); }
    bool read(uint32_t pos, uint16_t n, std::vector<uint8_t>& out, std::string& error) override
    {
        out.resize(n);
        if (fseek(f_, static_cast<long>(pos), SEEK_SET) != 0) {
            error = strerror(errno);
            return false;
        }
        size_t got = fread(out.data(), 1, n, f_);
        // Cut to what arrived, so the size of out tells the caller how much was read.
        out.resize(got);
        // A short count alone is the end of the file; ferror tells a real read error from it.
        if (got < n && ferror(f_)) {
            error = "Read fault - " + std::string(strerror(errno));
            return false;
        }
        return true;
    }
    void close() override
    {
        if (f_) fclose(f_);
        f_ = nullptr;
    }

private:
    FILE* f_;
};

class HostWriter : public CopyWriter {
public:
    explicit HostWriter(FILE* f) : f_(f) {}
    ~HostWriter() override
    {
        std::string ignored;
        close(ignored);
    }
    bool write(uint32_t pos, const std::vector<uint8_t>& data, std::string& error) override
    {
        if (fseek(f_, static_cast<long>(pos), SEEK_SET) != 0 ||
            fwrite(data.data(), 1, data.size(), f_) != data.size()) {
            error = "Write fault - " + std::string(strerror(errno));
            return false;
        }
        return true;
    }
    bool close(std::string& error) override
    {
        if (!f_) return true;
        // fclose writes out buffered data, so a write error may first show here. The stream is
        // gone even on failure, hence the pointer is cleared either way.
        bool ok = fclose(f_) == 0;
        f_ = nullptr;
        if (!ok) error = "Write fault - " + std::string(strerror(errno));
        return ok;
    }

private:
    FILE* f_;
};

} // namespace

std::unique_ptr<CopyReader> open_dos_reader(DosFiles& files, const std::string& path, std::string& error)
{
    uint16_t h = 0;
    if (uint16_t e = files.open(path, open_read, h)) {
        error = dos_error_text(e);
        return nullptr;
    }
    return std::make_unique<DosReader>(files, h);
}

std::unique_ptr<CopyWriter> open_dos_writer(DosFiles& files, const std::string& path, std::string& error)
{
    uint16_t h = 0;
    // Creating empties a file that already exists under this name.
    if (uint16_t e = files.create(path, create_attr, h)) {
        error = e == 5 ? "Access denied" : dos_error_text(e);
        return nullptr;
    }
    return std::make_unique<DosWriter>(files, h);
}

std::unique_ptr<CopyReader> open_host_reader(const std::string& path, std::string& error)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        error = "File not found - " + path + " (" + strerror(errno) + ")";
        return nullptr;
    }
    return std::make_unique<HostReader>(f);
}

std::unique_ptr<CopyWriter> open_host_writer(const std::string& path, std::string& error)
{
    // Mode "wb" also empties an existing file, and keeps the bytes unchanged on hosts that would
    // translate line ends.
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        error = "Cannot create " + path + " (" + strerror(errno) + ")";
        return nullptr;
    }
    return std::make_unique<HostWriter>(f);
}
