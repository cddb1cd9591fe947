#pragma once

// Another process that holds the settings store's lock for the lifetime of the object, as a
// stuck or hostile program would. The holder ends with the object, and with the test process
// whatever ends it.

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class HeldStoreLock
{
public:
    // Folder is the store's folder; it is made when missing.
    explicit HeldStoreLock(const std::filesystem::path &Folder)
    {
        std::filesystem::create_directories(Folder);
        ::chmod(Folder.c_str(), 0700);
        const std::string lockPath = (Folder / "registry.lock").string();
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        const pid_t parent = ::getpid();
        holder_ = ::fork();
        if (holder_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(1);
            const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
                ::_exit(1);
            [[maybe_unused]] const auto said = ::write(ready[1], "x", 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        held_ = holder_ > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    HeldStoreLock(const HeldStoreLock &) = delete;
    HeldStoreLock &operator=(const HeldStoreLock &) = delete;
    ~HeldStoreLock() { Release(); }

    // False when the holder could not take the lock.
    bool held() const { return held_; }

    void Release()
    {
        if (holder_ <= 0)
            return;
        ::kill(holder_, SIGKILL);
        ::waitpid(holder_, nullptr, 0);
        holder_ = -1;
        held_ = false;
    }

private:
    pid_t holder_ = -1;
    bool held_ = false;
};
