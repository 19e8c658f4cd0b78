#pragma once

#include <csignal>

#include <sys/resource.h>

// Limits the size of the files this process writes while it lives, so that a write fails with
// "File too large" (EFBIG); it works for root too, unlike a read-only folder. SIGXFSZ, which
// would end the process, is ignored meanwhile. Applied() tells whether the limit is in force.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        if (::getrlimit(RLIMIT_FSIZE, &FSaved) != 0)
            return;
        FPreviousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tight = FSaved;
        tight.rlim_cur = bytes;
        FApplied = ::setrlimit(RLIMIT_FSIZE, &tight) == 0;
        if (!FApplied)
            std::signal(SIGXFSZ, FPreviousHandler);
    }
    ~FileSizeLimit() {
        if (!FApplied)
            return;
        ::setrlimit(RLIMIT_FSIZE, &FSaved);
        std::signal(SIGXFSZ, FPreviousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool Applied() const { return FApplied; }

private:
    rlimit FSaved{};
    void (*FPreviousHandler)(int) = SIG_DFL;
    bool FApplied = false;
};
