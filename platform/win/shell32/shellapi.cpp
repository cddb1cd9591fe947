#include "platform/win/shell32/shellapi.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>

extern char **environ;

namespace {

HINSTANCE result(INT code)
{
    return reinterpret_cast<HINSTANCE>(static_cast<LONG_PTR>(code));
}

bool isEmpty(LPCSTR text)
{
    return text == nullptr || text[0] == '\0';
}

} // namespace

// ShellExecuteA
HINSTANCE ShellExecuteA(HWND, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                        LPCSTR lpDirectory, INT)
{
    namespace fs = std::filesystem;
    if ((!isEmpty(lpOperation) && ::strcasecmp(lpOperation, "open") != 0) || !isEmpty(lpParameters))
        return result(SE_ERR_NOASSOC);
    if (isEmpty(lpFile))
        return result(SE_ERR_FNF);

    std::error_code error;
    fs::path file(lpFile);
    if (file.is_relative() && !isEmpty(lpDirectory)) {
        if (!fs::is_directory(lpDirectory, error))
            return result(SE_ERR_PNF);
        file = fs::path(lpDirectory) / file;
    }
    // An absolute path also keeps a name that starts with '-' from reading as an option.
    file = fs::absolute(file, error);
    if (error || !fs::exists(file, error))
        return result(fs::is_directory(file.parent_path(), error) ? SE_ERR_FNF : SE_ERR_PNF);

    std::string opener = "xdg-open";
    std::string argument = file.string();
    char *argv[] = {opener.data(), argument.data(), nullptr};
    // The program ignores SIGPIPE for its own connections; the opener and what it starts begin
    // with the default, as from a desktop's launcher.
    posix_spawnattr_t attributes;
    if (::posix_spawnattr_init(&attributes) != 0)
        return result(SE_ERR_OOM);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, opener.c_str(), nullptr, &attributes, argv, environ);
    ::posix_spawnattr_destroy(&attributes);
    switch (spawned) {
    case 0:
        break;
    case ENOMEM:
        return result(SE_ERR_OOM);
    case EACCES:
        return result(SE_ERR_ACCESSDENIED);
    default:
        return result(SE_ERR_NOASSOC);
    }
    // The opener may stay until the viewer closes; reap it aside so the caller never waits.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return result(42);
}
