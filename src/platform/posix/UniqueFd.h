#pragma once
// Owns one file descriptor and closes it when it goes. Moves, never copies.

#include <unistd.h>
#include <utility>

namespace vantrel {

class CUniqueFd {
public:
    CUniqueFd() = default;
    explicit CUniqueFd(int fd) : m_fd(fd) {}
    ~CUniqueFd() { Reset(); }
    CUniqueFd(CUniqueFd&& other) noexcept : m_fd(other.Release()) {}
    CUniqueFd& operator=(CUniqueFd&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    CUniqueFd(const CUniqueFd&) = delete;
    CUniqueFd& operator=(const CUniqueFd&) = delete;

    int Get() const { return m_fd; }
    bool IsValid() const { return m_fd >= 0; }
    // Gives the descriptor up without closing it.
    int Release() { return std::exchange(m_fd, -1); }
    // Closes the descriptor held, if any, and takes `fd`.
    void Reset(int fd = -1) {
        const int old = std::exchange(m_fd, fd);
        if (old >= 0) {
            ::close(old);
        }
    }
    // Closes now and says whether the close went well: on some file systems a failed
    // write only shows here.
    bool Close() {
        const int old = std::exchange(m_fd, -1);
        return old < 0 || ::close(old) == 0;
    }

private:
    int m_fd = -1;
};

} // namespace vantrel
