#include "serve/Folder.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace vantrel {
namespace {

// Bounds what the cache holds, whatever the folder holds; a file beyond it is read for
// each request.
constexpr std::uintmax_t kMaxCachedBytes = std::uintmax_t(64) << 20;

bool IsPlainName(std::string_view name) {
    if (name.empty() || name.front() == '.') {
        return false;
    }
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

CHttpResponse NotFound() {
    return CHttpResponse::Text(404, "not found");
}

} // namespace

CHttpFolder::CHttpFolder(const std::filesystem::path& root) {
    std::error_code error;
    m_root = std::filesystem::canonical(root, error);
    if (error) {
        m_root = root.lexically_normal();
    }
}

const char* CHttpFolder::ContentType(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    const std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot);
    if (extension == ".html") {
        return "text/html; charset=utf-8";
    }
    if (extension == ".js") {
        return "text/javascript; charset=utf-8";
    }
    if (extension == ".css") {
        return "text/css; charset=utf-8";
    }
    if (extension == ".wasm") {
        return "application/wasm";
    }
    if (extension == ".png") {
        return "image/png";
    }
    return nullptr;
}

CHttpResponse CHttpFolder::Get(const CHttpRequest& request) const {
    const std::string& path = request.m_path;
    if (path.empty() || path.front() != '/') {
        return NotFound();
    }
    const std::string name = path == "/" ? std::string("index.html") : path.substr(1);
    const char* type = ContentType(name);
    if (!IsPlainName(name) || type == nullptr) {
        return NotFound();
    }
    // Where the name leads, links followed: it must still be inside the folder.
    std::error_code error;
    const std::filesystem::path target = std::filesystem::canonical(m_root / name, error);
    if (error) {
        return NotFound();
    }
    const std::filesystem::path inside = target.lexically_relative(m_root);
    if (inside.empty() || *inside.begin() == ".." || inside == "." ||
        !std::filesystem::is_regular_file(target, error)) {
        return NotFound();
    }
    HttpBody bytes = Read(target);
    if (!bytes) {
        return NotFound();
    }
    CHttpResponse response;
    response.m_type = type;
    response.m_body = std::move(bytes);
    return response;
}

HttpBody CHttpFolder::Read(const std::filesystem::path& path) const {
    std::error_code error;
    const std::filesystem::file_time_type time = std::filesystem::last_write_time(path, error);
    const std::uintmax_t size = error ? 0 : std::filesystem::file_size(path, error);
    if (error) {
        return nullptr;
    }
    {
        const std::lock_guard lock(m_mutex);
        const auto cached = m_cache.find(path);
        if (cached != m_cache.end() && cached->second.m_time == time &&
            cached->second.m_size == size) {
            return cached->second.m_bytes;
        }
    }
    std::ifstream file(path, std::ios::binary);
    // A stream never opened reads as good: ask whether it opened.
    if (!file.is_open() || !file) {
        return nullptr;
    }
    auto bytes = std::make_shared<const std::string>(std::istreambuf_iterator<char>(file),
                                                     std::istreambuf_iterator<char>());
    if (file.bad()) {
        return nullptr;
    }
    const std::lock_guard lock(m_mutex);
    const auto old = m_cache.find(path);
    if (old != m_cache.end()) {
        m_cachedBytes -= old->second.m_size;
        m_cache.erase(old);
    }
    if (m_cachedBytes + size <= kMaxCachedBytes) {
        m_cache[path] = CCached{time, size, bytes};
        m_cachedBytes += size;
    }
    return bytes;
}

} // namespace vantrel
