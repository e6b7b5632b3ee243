#include "platform/Files.h"

#include "platform/windows/WideText.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <windows.h>
// <windows.h> maps ReplaceFile to the system's ReplaceFileW; ours is a different function.
#undef ReplaceFile

namespace vantrel {
namespace {

std::string SystemMessage(DWORD code) {
    char* text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 && text ? std::string(text, length) : std::string();
    if (text) {
        ::LocalFree(text);
    }
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == '.' || message.back() == ' ')) {
        message.pop_back();
    }
    if (message.empty()) {
        message = "system error " + std::to_string(code);
    }
    return message;
}

bool Fail(CFileError& error, EFileProblem problem, std::string message) {
    error.m_problem = problem;
    error.m_message = std::move(message);
    return false;
}

bool FailWithCode(CFileError& error, DWORD code, EFileProblem otherwise) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return Fail(error, EFileProblem::NotFound, "no such file or folder");
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return Fail(error, EFileProblem::NoPermission, SystemMessage(code));
    default:
        return Fail(error, otherwise, SystemMessage(code));
    }
}

class CHandle {
public:
    explicit CHandle(HANDLE handle) : m_handle(handle) {}
    ~CHandle() {
        if (Valid()) {
            ::CloseHandle(m_handle);
        }
    }
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;
    bool Valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    HANDLE Get() const { return m_handle; }
    bool Close() {
        const bool ok = ::CloseHandle(m_handle) != 0;
        m_handle = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE m_handle;
};

// The file an existing path leads to, links followed; the path itself when it does not
// exist yet.
std::wstring FinalPath(const std::wstring& path) {
    CHandle handle(::CreateFileW(path.c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.Valid()) {
        return path;
    }
    std::wstring final(MAX_PATH, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(handle.Get(), final.data(), DWORD(final.size()), 0);
    if (length >= final.size()) {
        final.resize(length + 1);
        length = ::GetFinalPathNameByHandleW(handle.Get(), final.data(), DWORD(final.size()), 0);
    }
    if (length == 0 || length >= final.size()) {
        return path;
    }
    final.resize(length);
    return final;
}

std::wstring FolderOf(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

std::wstring NameOf(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

} // namespace

std::filesystem::path PathFromUtf8(const std::string& utf8) {
    return std::filesystem::path(WideFromUtf8(utf8));
}

bool ReadRegularFile(const std::string& path, std::size_t maxBytes,
                     std::vector<std::uint8_t>& bytes, CFileError& error) {
    bytes.clear();
    error = {};
    const std::wstring wide = WideFromUtf8(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return FailWithCode(error, ::GetLastError(), EFileProblem::ReadFailed);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Fail(error, EFileProblem::IsDirectory, "is a directory");
    }
    // Overlapped, so that a pipe or a device opens without waiting for a peer.
    CHandle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (!file.Valid()) {
        return FailWithCode(error, ::GetLastError(), EFileProblem::ReadFailed);
    }
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK) {
        return Fail(error, EFileProblem::NotRegular, "is not a regular file (a pipe or a device)");
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.Get(), &size)) {
        return FailWithCode(error, ::GetLastError(), EFileProblem::ReadFailed);
    }
    if (std::uint64_t(size.QuadPart) > maxBytes) {
        return Fail(error, EFileProblem::TooLarge, "is too large");
    }
    bytes.resize(std::size_t(size.QuadPart));
    OVERLAPPED overlapped{};
    overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::size_t done = 0;
    bool ok = overlapped.hEvent != nullptr;
    DWORD code = ok ? ERROR_SUCCESS : ::GetLastError();
    while (ok && done < bytes.size()) {
        const DWORD want = DWORD(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        overlapped.Offset = DWORD(done & 0xFFFFFFFFu);
        overlapped.OffsetHigh = DWORD(std::uint64_t(done) >> 32);
        DWORD got = 0;
        if (!::ReadFile(file.Get(), bytes.data() + done, want, nullptr, &overlapped) &&
            ::GetLastError() != ERROR_IO_PENDING) {
            code = ::GetLastError();
            ok = code == ERROR_HANDLE_EOF;
            break;
        }
        if (!::GetOverlappedResult(file.Get(), &overlapped, &got, TRUE)) {
            code = ::GetLastError();
            ok = code == ERROR_HANDLE_EOF;
            break;
        }
        if (got == 0) {
            break; // the file shrank while we read it
        }
        done += got;
    }
    if (overlapped.hEvent) {
        ::CloseHandle(overlapped.hEvent);
    }
    bytes.resize(done);
    if (!ok) {
        bytes.clear();
        return Fail(error, EFileProblem::ReadFailed, "read error: " + SystemMessage(code));
    }
    return true;
}

bool ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes, CFileError& error) {
    error = {};
    const std::wstring target = FinalPath(WideFromUtf8(path));
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return Fail(error, EFileProblem::IsDirectory, "is a directory");
        }
        CHandle existing(::CreateFileW(target.c_str(), 0,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, 0, nullptr));
        if (existing.Valid() && ::GetFileType(existing.Get()) != FILE_TYPE_DISK) {
            return Fail(error, EFileProblem::NotRegular,
                        "is not a regular file (a pipe or a device)");
        }
    }

    std::random_device entropy;
    std::mt19937_64 random(entropy());
    const std::wstring folder = FolderOf(target);
    std::wstring temporary;
    HANDLE created = INVALID_HANDLE_VALUE;
    DWORD code = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 16 && created == INVALID_HANDLE_VALUE; ++attempt) {
        wchar_t suffix[24];
        std::swprintf(suffix, 24, L".%012llx.tmp",
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        temporary = folder + L"\\." + NameOf(target) + suffix;
        // CREATE_NEW: never reuse a file that someone else made meanwhile.
        created = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        code = created == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
        if (code != ERROR_SUCCESS && code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    if (created == INVALID_HANDLE_VALUE) {
        EFileProblem problem = EFileProblem::WriteFailed;
        if (code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND) {
            problem = EFileProblem::NotFound;
        } else if (code == ERROR_ACCESS_DENIED) {
            problem = EFileProblem::NoPermission;
        }
        return Fail(error, problem, "cannot create a file in its folder: " + SystemMessage(code));
    }
    CHandle file(created);
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const DWORD want = DWORD(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        DWORD wrote = 0;
        ok = ::WriteFile(file.Get(), bytes.data() + done, want, &wrote, nullptr) != 0 && wrote > 0;
        done += wrote;
    }
    // The rename must not reach the disk before the data does.
    ok = ok && ::FlushFileBuffers(file.Get()) != 0;
    code = ok ? ERROR_SUCCESS : ::GetLastError();
    if (!file.Close() && ok) {
        ok = false;
        code = ::GetLastError();
    }
    if (ok && !::MoveFileExW(temporary.c_str(), target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = false;
        code = ::GetLastError();
    }
    if (!ok) {
        ::DeleteFileW(temporary.c_str());
        return Fail(error,
                    code == ERROR_ACCESS_DENIED ? EFileProblem::NoPermission
                                                : EFileProblem::WriteFailed,
                    "cannot write: " + SystemMessage(code));
    }
    return true;
}

struct CReplacementFile::CImpl {
    std::wstring m_target;
    std::wstring m_temporary;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    bool m_failed = false;
    DWORD m_code = ERROR_SUCCESS;
    bool m_committed = false;
};

CReplacementFile::CReplacementFile(std::unique_ptr<CImpl> impl) : m_impl(std::move(impl)) {}

CReplacementFile::~CReplacementFile() {
    if (m_impl->m_file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(m_impl->m_file);
    }
    if (!m_impl->m_committed) {
        ::DeleteFileW(m_impl->m_temporary.c_str());
    }
}

std::unique_ptr<CReplacementFile> CReplacementFile::Create(const std::string& path,
                                                           CFileError& error) {
    error = {};
    auto impl = std::make_unique<CImpl>();
    impl->m_target = FinalPath(WideFromUtf8(path));
    const DWORD attributes = ::GetFileAttributesW(impl->m_target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            Fail(error, EFileProblem::IsDirectory, "is a directory");
            return nullptr;
        }
        CHandle existing(::CreateFileW(impl->m_target.c_str(), 0,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, 0, nullptr));
        if (existing.Valid() && ::GetFileType(existing.Get()) != FILE_TYPE_DISK) {
            Fail(error, EFileProblem::NotRegular, "is not a regular file (a pipe or a device)");
            return nullptr;
        }
    }
    std::random_device entropy;
    std::mt19937_64 random(entropy());
    const std::wstring folder = FolderOf(impl->m_target);
    DWORD code = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 16 && impl->m_file == INVALID_HANDLE_VALUE; ++attempt) {
        wchar_t suffix[24];
        std::swprintf(suffix, 24, L".%012llx.tmp",
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        impl->m_temporary = folder + L"\\." + NameOf(impl->m_target) + suffix;
        // CREATE_NEW: never reuse a file that someone else made meanwhile.
        impl->m_file = ::CreateFileW(impl->m_temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        code = impl->m_file == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
        if (code != ERROR_SUCCESS && code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    if (impl->m_file == INVALID_HANDLE_VALUE) {
        EFileProblem problem = EFileProblem::WriteFailed;
        if (code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND) {
            problem = EFileProblem::NotFound;
        } else if (code == ERROR_ACCESS_DENIED) {
            problem = EFileProblem::NoPermission;
        }
        impl->m_committed = true; // nothing was created: nothing to remove
        Fail(error, problem, "cannot create a file in its folder: " + SystemMessage(code));
        return nullptr;
    }
    return std::unique_ptr<CReplacementFile>(new CReplacementFile(std::move(impl)));
}

bool CReplacementFile::Write(std::span<const std::uint8_t> bytes) {
    CImpl& impl = *m_impl;
    if (impl.m_failed || impl.m_committed) {
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD want = DWORD(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        DWORD wrote = 0;
        if (!::WriteFile(impl.m_file, bytes.data() + done, want, &wrote, nullptr) || wrote == 0) {
            impl.m_failed = true;
            impl.m_code = ::GetLastError();
            return false;
        }
        done += wrote;
    }
    return true;
}

bool CReplacementFile::Commit(CFileError& error) {
    error = {};
    CImpl& impl = *m_impl;
    if (impl.m_committed) {
        return Fail(error, EFileProblem::WriteFailed, "is already in place");
    }
    bool ok = !impl.m_failed;
    DWORD code = impl.m_code;
    // The rename must not reach the disk before the data does.
    if (ok && !::FlushFileBuffers(impl.m_file)) {
        ok = false;
        code = ::GetLastError();
    }
    if (!::CloseHandle(impl.m_file) && ok) {
        ok = false;
        code = ::GetLastError();
    }
    impl.m_file = INVALID_HANDLE_VALUE;
    if (ok && !::MoveFileExW(impl.m_temporary.c_str(), impl.m_target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = false;
        code = ::GetLastError();
    }
    if (!ok) {
        impl.m_failed = true;
        return Fail(error,
                    code == ERROR_ACCESS_DENIED ? EFileProblem::NoPermission
                                                : EFileProblem::WriteFailed,
                    "cannot write: " + SystemMessage(code));
    }
    impl.m_committed = true;
    return true;
}

bool IsSameFile(const std::string& first, const std::string& second) {
    const auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
        CHandle handle(::CreateFileW(WideFromUtf8(path).c_str(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        return handle.Valid() && ::GetFileInformationByHandle(handle.Get(), &info) != 0;
    };
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    return identity(first, a) && identity(second, b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

} // namespace vantrel

namespace vantrel {

// One copy more than a reader into its own storage would need; firmware files are small.
bool ReadRegularFileInto(const std::string& path, std::size_t maxBytes,
                         const FileBufferResize& resize, std::size_t& length, CFileError& error) {
    length = 0;
    std::vector<std::uint8_t> bytes;
    if (!ReadRegularFile(path, maxBytes, bytes, error)) {
        return false;
    }
    std::uint8_t* storage = resize(bytes.size());
    if (!bytes.empty()) {
        std::copy(bytes.begin(), bytes.end(), storage);
    }
    length = bytes.size();
    return true;
}

} // namespace vantrel
