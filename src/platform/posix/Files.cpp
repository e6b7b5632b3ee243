#include "platform/Files.h"

#include "platform/posix/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>

namespace vantrel {
namespace fs = std::filesystem;

namespace {

constexpr int kTemporaryNameAttempts = 16;
// Leaves room for the temporary name's suffix within the usual 255-byte name limit.
constexpr std::size_t kTemporaryStemBytes = 200;
constexpr std::size_t kReadChunk = 64 * 1024;

CFileError Problem(EFileProblem problem, std::string message) {
    return {problem, std::move(message)};
}

CFileError FromErrno(int number, EFileProblem otherwise, const std::string& what) {
    switch (number) {
    case ENOENT:
    case ENOTDIR:
        return Problem(EFileProblem::NotFound, std::strerror(number));
    case EACCES:
    case EPERM:
        return Problem(EFileProblem::NoPermission, std::strerror(number));
    case EISDIR:
        return Problem(EFileProblem::IsDirectory, "is a directory");
    default:
        return Problem(otherwise, what + std::strerror(number));
    }
}

// What a file that is not a regular one is, in the words of an error message.
CFileError DescribeNotRegular(mode_t mode) {
    if (S_ISDIR(mode)) {
        return Problem(EFileProblem::IsDirectory, "is a directory");
    }
    const char* kind = "a special file";
    if (S_ISFIFO(mode)) {
        kind = "a FIFO";
    } else if (S_ISCHR(mode)) {
        kind = "a character device";
    } else if (S_ISBLK(mode)) {
        kind = "a block device";
    } else if (S_ISSOCK(mode)) {
        kind = "a socket";
    }
    return Problem(EFileProblem::NotRegular, std::string("is ") + kind + ", not a regular file");
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        done += std::size_t(written);
    }
    return true;
}

// A new file next to `target`, created exclusively so that nobody else's file is reused.
CUniqueFd CreateTemporaryBeside(const fs::path& target, fs::path& temporary) {
    std::random_device entropy;
    std::mt19937_64 random(entropy());
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string stem = "." + target.filename().string();
    if (stem.size() > kTemporaryStemBytes) {
        stem.resize(kTemporaryStemBytes);
    }
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%012llx.tmp",
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        temporary = folder / (stem + suffix);
        // 0666 less the umask, as any new file the user makes.
        CUniqueFd fd(
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (fd.IsValid() || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return CUniqueFd();
}

// The rename itself is only durable once the folder is on the disk too. Best effort: a
// folder that cannot be opened or flushed leaves the file written all the same.
void FlushFolderOf(const fs::path& target) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const CUniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.IsValid()) {
        ::fsync(fd.Get());
    }
}

} // namespace

fs::path PathFromUtf8(const std::string& utf8) {
    // The system takes the bytes as they are.
    return fs::path(utf8);
}

bool ReadRegularFile(const std::string& path, std::size_t maxBytes,
                     std::vector<std::uint8_t>& bytes, CFileError& error) {
    std::size_t length = 0;
    const bool read = ReadRegularFileInto(
        path, maxBytes,
        [&bytes](std::size_t size) {
            bytes.resize(size);
            return bytes.data();
        },
        length, error);
    bytes.resize(read ? length : 0);
    return read;
}

bool ReadRegularFileInto(const std::string& path, std::size_t maxBytes,
                         const FileBufferResize& resize, std::size_t& length, CFileError& error) {
    length = 0;
    error = {};
    // A look at the name first, so that a device node is not even opened (opening one
    // may do something); the descriptor is checked again below, as the name may change.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) {
        error = FromErrno(errno, EFileProblem::ReadFailed, "cannot look at it: ");
        return false;
    }
    if (!S_ISREG(named.st_mode)) {
        error = DescribeNotRegular(named.st_mode);
        return false;
    }
    // Without O_NONBLOCK, opening a FIFO swapped in meanwhile would wait for a writer.
    const CUniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.IsValid()) {
        error = FromErrno(errno, EFileProblem::ReadFailed, "cannot open it: ");
        return false;
    }
    struct stat opened {};
    if (::fstat(fd.Get(), &opened) != 0) {
        error = FromErrno(errno, EFileProblem::ReadFailed, "cannot look at it: ");
        return false;
    }
    if (!S_ISREG(opened.st_mode)) {
        error = DescribeNotRegular(opened.st_mode);
        return false;
    }
    const auto tooLarge = [&] {
        error = Problem(EFileProblem::TooLarge,
                        "is larger than " + std::to_string(maxBytes) + " bytes");
        return false;
    };
    if (opened.st_size < 0 || std::uintmax_t(opened.st_size) > maxBytes) {
        return tooLarge();
    }
    // The size is a hint only: the file may grow or shrink while it is read. One byte
    // beyond it shows the end without another allocation, or that the file grew.
    std::size_t capacity = std::size_t(opened.st_size) + 1;
    std::uint8_t* bytes = resize(capacity);
    std::size_t used = 0;
    for (;;) {
        if (used == capacity) {
            if (used > maxBytes) {
                return tooLarge();
            }
            capacity = std::min(used + std::max(used, kReadChunk), maxBytes + 1);
            bytes = resize(capacity);
        }
        const ssize_t got = ::read(fd.Get(), bytes + used, capacity - used);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int number = errno;
            error = Problem(EFileProblem::ReadFailed,
                            std::string("read error: ") + std::strerror(number));
            return false;
        }
        if (got == 0) {
            break;
        }
        used += std::size_t(got);
    }
    length = used;
    return used <= maxBytes || tooLarge();
}

struct CReplacementFile::CImpl {
    fs::path m_target;
    fs::path m_temporary;
    CUniqueFd m_fd;
    bool m_failed = false;
    int m_errno = 0;
    bool m_committed = false;
};

CReplacementFile::CReplacementFile(std::unique_ptr<CImpl> impl) : m_impl(std::move(impl)) {}

CReplacementFile::~CReplacementFile() {
    if (!m_impl->m_committed) {
        m_impl->m_fd.Reset();
        ::unlink(m_impl->m_temporary.c_str());
    }
}

std::unique_ptr<CReplacementFile> CReplacementFile::Create(const std::string& path,
                                                           CFileError& error) {
    error = {};
    std::error_code ec;
    auto impl = std::make_unique<CImpl>();
    impl->m_target = PathFromUtf8(path);
    if (fs::is_symlink(fs::symlink_status(impl->m_target, ec))) {
        // Replacing the link itself would cut it from what it points to.
        impl->m_target = fs::weakly_canonical(impl->m_target, ec);
        if (ec) {
            error = Problem(EFileProblem::WriteFailed,
                            "cannot follow the symbolic link: " + ec.message());
            return nullptr;
        }
    }
    // Looked at by name only: a FIFO or a device node is never opened.
    struct stat existing {};
    const bool exists = ::stat(impl->m_target.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) {
        error = FromErrno(errno, EFileProblem::WriteFailed, "cannot look at it: ");
        return nullptr;
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        error = DescribeNotRegular(existing.st_mode);
        return nullptr;
    }
    impl->m_fd = CreateTemporaryBeside(impl->m_target, impl->m_temporary);
    if (!impl->m_fd.IsValid()) {
        const int number = errno;
        error = FromErrno(number, EFileProblem::WriteFailed, {});
        error.m_message =
            std::string("cannot create a file in its folder: ") + std::strerror(number);
        return nullptr;
    }
    if (exists && ::fchmod(impl->m_fd.Get(), existing.st_mode & 07777) != 0) {
        const int number = errno;
        impl->m_fd.Reset();
        ::unlink(impl->m_temporary.c_str());
        error = Problem(EFileProblem::WriteFailed,
                        std::string("cannot give the new file the old one's permissions: ") +
                            std::strerror(number));
        return nullptr;
    }
    return std::unique_ptr<CReplacementFile>(new CReplacementFile(std::move(impl)));
}

bool CReplacementFile::Write(std::span<const std::uint8_t> bytes) {
    if (m_impl->m_failed || m_impl->m_committed) {
        return false;
    }
    if (!WriteAll(m_impl->m_fd.Get(), bytes)) {
        m_impl->m_failed = true;
        m_impl->m_errno = errno;
        return false;
    }
    return true;
}

bool CReplacementFile::Commit(CFileError& error) {
    error = {};
    CImpl& impl = *m_impl;
    if (impl.m_committed) {
        error = Problem(EFileProblem::WriteFailed, "is already in place");
        return false;
    }
    const auto fail = [&](const char* what, int number) {
        impl.m_fd.Reset();
        ::unlink(impl.m_temporary.c_str());
        impl.m_failed = true;
        error = Problem(EFileProblem::WriteFailed, std::string(what) + std::strerror(number));
        return false;
    };
    if (impl.m_failed) {
        return fail("cannot write: ", impl.m_errno);
    }
    // The rename must not reach the disk before the data does.
    if (::fsync(impl.m_fd.Get()) != 0) {
        return fail("cannot write: ", errno);
    }
    if (!impl.m_fd.Close()) {
        return fail("cannot write: ", errno);
    }
    if (::rename(impl.m_temporary.c_str(), impl.m_target.c_str()) != 0) {
        return fail("cannot replace the file: ", errno);
    }
    impl.m_committed = true;
    FlushFolderOf(impl.m_target);
    return true;
}

bool ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes, CFileError& error) {
    const std::unique_ptr<CReplacementFile> file = CReplacementFile::Create(path, error);
    if (!file) {
        return false;
    }
    file->Write(bytes); // a failed write makes the commit fail with its reason
    return file->Commit(error);
}

bool IsSameFile(const std::string& first, const std::string& second) {
    struct stat a {};
    struct stat b {};
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace vantrel
