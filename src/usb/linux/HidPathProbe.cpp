/*
 * Tells whether a path can be used as a hidraw device and, if not, why. It checks the file's type
 * and its kernel subsystem before opening the node, so a path of another kind is turned down
 * without being opened. The verdict describes only the moment of the probe, as the descriptor is
 * closed again.
 */
#include "usb/HidPathProbe.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace vantrel {

CHidPathProbe ProbeHidPath(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return {EHidPathVerdict::Missing, "no such device"};
        }
        if (errno == EACCES) {
            return {EHidPathVerdict::NoPermission,
                    std::string("cannot look at it: ") + std::strerror(errno)};
        }
        return {EHidPathVerdict::NotHidraw, std::strerror(errno)};
    }
    // A hidraw node is a character device that the kernel lists under /sys/class/hidraw.
    const std::string sysfs = "/sys/dev/char/" + std::to_string(major(info.st_rdev)) + ":" +
                              std::to_string(minor(info.st_rdev)) + "/subsystem";
    // For device 240:3 the link read is /sys/dev/char/240:3/subsystem. readlink adds no
    // terminating zero, so the returned length bounds the text.
    char subsystem[256] = {};
    const ssize_t length =
        S_ISCHR(info.st_mode) ? ::readlink(sysfs.c_str(), subsystem, sizeof subsystem - 1) : -1;
    const std::string name = length > 0 ? std::string(subsystem, std::size_t(length)) : "";
    // The slash makes the last path component match whole. A failed readlink leaves the name empty
    // and ends here too.
    if (!S_ISCHR(info.st_mode) || !name.ends_with("/hidraw")) {
        return {EHidPathVerdict::NotHidraw,
                "not a hidraw device (the bootloader shows up as /dev/hidrawN)"};
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, since building the strings below may change errno.
        const int error = errno;
        if (error == EACCES || error == EPERM) {
            return {EHidPathVerdict::NoPermission,
                    std::string("cannot open it: ") + std::strerror(error)};
        }
        return {EHidPathVerdict::Missing, std::strerror(error)};
    }
    ::close(fd);
    return {EHidPathVerdict::Usable, {}};
}

} // namespace vantrel
