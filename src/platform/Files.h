#pragma once
// Whole files as the tool reads and writes them. Paths are UTF-8 strings everywhere;
// where the system wants wide characters (Windows), the implementation converts them.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vantrel {

enum class EFileProblem : std::uint8_t {
    None,
    NotFound,
    NoPermission,
    IsDirectory,
    NotRegular, // a FIFO, a device node, a socket
    TooLarge,
    SameFile, // an output that is the input
    ReadFailed,
    WriteFailed,
};

struct CFileError {
    EFileProblem m_problem = EFileProblem::None;
    std::string m_message; // the reason, without the path, such as "is a FIFO"
};

// The system's form of a UTF-8 path.
std::filesystem::path PathFromUtf8(const std::string& utf8);

// Reads a whole regular file of at most maxBytes. Never blocks on a FIFO or a device:
// the file is opened without waiting and checked before anything is read.
bool ReadRegularFile(const std::string& path, std::size_t maxBytes,
                     std::vector<std::uint8_t>& bytes, CFileError& error);

// The same, into storage of the caller's, for a reader that cares how its buffer is
// allocated: `resize(n)` makes room for n bytes, keeping those stored before, and returns
// where they start. On success `length` is the file's length; the storage may be larger.
using FileBufferResize = std::function<std::uint8_t*(std::size_t bytes)>;
bool ReadRegularFileInto(const std::string& path, std::size_t maxBytes,
                         const FileBufferResize& resize, std::size_t& length, CFileError& error);

// Writes `bytes` to a new file beside `path` (created exclusively), flushes it to the
// disk and renames it over `path`, so that a failure leaves `path` as it was. A link is
// followed and its target replaced; an existing target keeps its permissions. Refuses a
// target that exists and is not a regular file.
bool ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes, CFileError& error);

// A file written piece by piece that takes the place of `path` only when committed: the
// bytes go to a new file created beside it, and Commit flushes that file and renames it
// over `path`. Until then, and for ever when Commit is never called (the object is
// destroyed, the program dies), `path` stays as it was; the destructor removes the new
// file. As ReplaceFile: a link is followed, an existing target keeps its permissions.
class CReplacementFile {
public:
    // Null, with the reason in `error`, when `path` exists and is not a regular file (a
    // FIFO or a device is never opened: NotRegular, IsDirectory) or the new file cannot
    // be created in its folder.
    static std::unique_ptr<CReplacementFile> Create(const std::string& path, CFileError& error);
    ~CReplacementFile();
    CReplacementFile(const CReplacementFile&) = delete;
    CReplacementFile& operator=(const CReplacementFile&) = delete;

    // Appends; false once any write has failed (Commit then fails too).
    bool Write(std::span<const std::uint8_t> bytes);
    // Puts the file in place of the target. Once only.
    bool Commit(CFileError& error);

    struct CImpl;

private:
    explicit CReplacementFile(std::unique_ptr<CImpl> impl);
    std::unique_ptr<CImpl> m_impl;
};

// True when both paths name the same existing file, through links too.
bool IsSameFile(const std::string& first, const std::string& second);

} // namespace vantrel
