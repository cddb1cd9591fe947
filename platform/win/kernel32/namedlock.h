#pragma once

// The locks behind named mutexes, seen by every process of the user that shares one settings
// store.
//
// A name is held in two places at once, each by a flock that the kernel drops when its holder
// dies: a file beside the settings store ($XDG_CONFIG_HOME/tarvolin/mutex-<name>, mode 0644 so
// that a start of any user who can read the store's folder locks the same file), and a file in
// the user's private folder /tmp/tarvolin-locks-<uid>, whose name also carries the store's
// canonical path. A process takes whichever of the two it can use and is turned away when
// another process holds either, so two starts meet as long as one place serves both: the
// store's folder may be read-only, hold a link or a folder at the file's place, or belong to
// another user, and the private folder is found without any variable of the session.

#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace kernel32 {

// One place's lock, released (and, in the private folder, its file removed) when it goes.
class PlaceLock
{
public:
    PlaceLock(int fd, int folderFd, std::string fileName);
    PlaceLock(PlaceLock &&other) noexcept;
    PlaceLock &operator=(PlaceLock &&) = delete;
    PlaceLock(const PlaceLock &) = delete;
    PlaceLock &operator=(const PlaceLock &) = delete;
    ~PlaceLock();

private:
    int fd_;
    // The private folder's descriptor when the file is to be removed at release, else -1.
    int folderFd_;
    std::string fileName_;
};

struct NamedLock
{
    enum class Outcome
    {
        taken,         // held in every place that could be used
        heldElsewhere, // another process holds the name
        unavailable,   // no place could be used
    };

    Outcome outcome = Outcome::unavailable;
    std::vector<PlaceLock> locks;
    // When unavailable: errno of the settings store's place, and each place with its reason.
    int error = 0;
    std::string failure;
};

NamedLock takeNamedLock(const std::string &name);

// The private folder of a user's locks, by default this process's user: tarvolin-locks-<uid> in
// /tmp.
std::string privateLockFolder(uid_t user = ::geteuid());

// For tests: the folder that holds the users' private folders in place of /tmp, so that a test
// can plant what it needs there without root. The program never calls it.
void setPrivateLockBase(std::string base);

} // namespace kernel32
