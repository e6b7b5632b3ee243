#pragma once
// A folder's files served as they are: plain names directly in the folder ("/" is
// index.html), of the kinds a page is made of. Nothing else is found: no subfolder, no
// hidden file, no escape (%2e%2e), no link that leads out of the folder, nothing but a
// regular file (a FIFO would block).

#include "serve/Http.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace vantrel {

class CHttpFolder {
public:
    explicit CHttpFolder(const std::filesystem::path& root);

    // The answer to a GET of `request.m_path`: 200 with the file, or 404.
    CHttpResponse Get(const CHttpRequest& request) const;

    // The Content-Type of a page's file by its extension (.html, .js, .css, .wasm, .png);
    // null for any other.
    static const char* ContentType(std::string_view name);

private:
    // The file's bytes, read again only when its time or size changed, so that many
    // clients share one copy.
    HttpBody Read(const std::filesystem::path& path) const;

    struct CCached {
        std::filesystem::file_time_type m_time;
        std::uintmax_t m_size = 0;
        HttpBody m_bytes;
    };
    std::filesystem::path m_root; // without links, once it exists
    mutable std::mutex m_mutex;
    mutable std::map<std::filesystem::path, CCached> m_cache;
    mutable std::uintmax_t m_cachedBytes = 0;
};

} // namespace vantrel
