#include "cli/FileIo.h"

#include "image/FirmwareFile.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace vantrel {
namespace fs = std::filesystem;

namespace {

constexpr int kTemporaryNameAttempts = 16;

// Opens a file that did not exist before, next to `target`.
std::FILE* CreateTemporaryBeside(const fs::path& target, fs::path& temporary, int& openErrno) {
    std::random_device entropy;
    std::mt19937_64 random(entropy());
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    openErrno = 0;
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%012llx.tmp",
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        temporary = folder / ("." + target.filename().string() + suffix);
        // "x": fail rather than reuse a file that someone else made meanwhile.
        std::FILE* file = std::fopen(temporary.string().c_str(), "wbx");
        if (file) {
            return file;
        }
        openErrno = errno;
        if (openErrno != EEXIST) {
            break;
        }
    }
    return nullptr;
}

bool Flush(std::FILE* file) {
    if (std::fflush(file) != 0) {
        return false;
    }
#ifndef _WIN32
    // The rename must not reach the disk before the data does.
    if (::fsync(::fileno(file)) != 0) {
        return false;
    }
#endif
    return true;
}

} // namespace

bool ReadInputFile(const std::string& path, std::vector<std::uint8_t>& bytes, CLoadError& error) {
    error = {ELoadError::None, path, 0, {}};
    bytes.clear();
    const auto refuse = [&error](ELoadError cause, std::string message) {
        error.m_cause = cause;
        error.m_message = std::move(message);
        return false;
    };
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        return refuse(ELoadError::Unreadable, "is a directory");
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return refuse(ELoadError::Unreadable, std::strerror(errno));
    }
    std::array<std::uint8_t, 64 * 1024> chunk;
    for (;;) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
        bytes.insert(bytes.end(), chunk.data(), chunk.data() + got);
        if (bytes.size() > kMaxFirmwareFileBytes) {
            std::fclose(file);
            bytes.clear();
            return refuse(ELoadError::TooLarge, "is too large to be firmware (more than 64 MiB)");
        }
        if (got < chunk.size()) {
            break;
        }
    }
    const bool failed = std::ferror(file) != 0;
    const int readErrno = errno;
    std::fclose(file);
    if (failed) {
        bytes.clear();
        return refuse(ELoadError::Unreadable,
                      std::string("read error: ") + std::strerror(readErrno));
    }
    if (bytes.empty()) {
        return refuse(ELoadError::Empty, "file is empty");
    }
    return true;
}

bool WriteFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes,
                        std::string& error) {
    std::error_code ec;
    fs::path target(path);
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        target = fs::weakly_canonical(target, ec);
        if (ec) {
            error = path + ": cannot follow the symbolic link: " + ec.message();
            return false;
        }
    }
    const fs::file_status existing = fs::status(target, ec);
    if (fs::is_directory(existing)) {
        error = path + ": is a directory";
        return false;
    }

    fs::path temporary;
    int openErrno = 0;
    std::FILE* file = CreateTemporaryBeside(target, temporary, openErrno);
    if (!file) {
        error = path + ": cannot create a file in its folder: " + std::strerror(openErrno);
        return false;
    }
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    int writeErrno = ok ? 0 : errno;
    if (ok && !Flush(file)) {
        ok = false;
        writeErrno = errno;
    }
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        writeErrno = errno;
    }
    if (!ok) {
        fs::remove(temporary, ec);
        error = path + ": cannot write: " + std::strerror(writeErrno);
        return false;
    }
    if (fs::is_regular_file(existing)) {
        fs::permissions(temporary, existing.permissions(), ec);
    }
    fs::rename(temporary, target, ec);
    if (ec) {
        const std::string why = ec.message();
        fs::remove(temporary, ec);
        error = path + ": cannot replace the file: " + why;
        return false;
    }
    return true;
}

} // namespace vantrel
