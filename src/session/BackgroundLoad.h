#pragma once
// A firmware file read, deciphered and checked on a thread of its own, so that the thread
// that drives a session (a window's) never waits for a disk or a large file. Only the
// load asked for last counts: a new one supersedes the one before, whose result is never
// handed out. The result waits until the session's thread takes it; WaitObject() is ready
// meanwhile, so the session's loop wakes for it.

#include "image/LoadError.h"
#include "platform/WaitObject.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vantrel {

struct CLoadedFirmware;

// What a load brought: the checked file, or why it was refused.
struct CFileLoadResult {
    std::shared_ptr<const CLoadedFirmware> m_firmware; // null when refused
    CLoadError m_error;                                // when refused
};

class CBackgroundLoad {
public:
    // Runs on the loading thread, which may outlive this object: it must own all it uses.
    using LoadFunction = std::function<CFileLoadResult(const std::string& path)>;

    CBackgroundLoad();
    // Returns at once, even while a load runs: that load ends on its own, its result goes
    // nowhere, and its thread ends with it.
    ~CBackgroundLoad();
    CBackgroundLoad(const CBackgroundLoad&) = delete;
    CBackgroundLoad& operator=(const CBackgroundLoad&) = delete;

    // Loads `path` with `load`; what was asked for before, running or done, comes to
    // nothing. The thread starts with the first load: an owner that loads nothing this
    // way (the page's session) has none, and links neither it nor any file reading.
    void Start(std::string path, LoadFunction load);
    // What was asked for comes to nothing.
    void Cancel();
    // The result of the load asked for last, once it is in; nullopt before.
    std::optional<CFileLoadResult> Take();
    // Ready while a result waits to be taken.
    CWaitObject WaitObject() const;

private:
    struct CShared;
    // The loading thread's loop: one load at a time, until abandoned.
    static void LoadWhatIsWanted(const std::shared_ptr<CShared>& shared);

    std::shared_ptr<CShared> m_shared;
    bool m_threadStarted = false;
};

} // namespace vantrel
