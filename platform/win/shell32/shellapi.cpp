#include "platform/win/shell32/shellapi.h"

#include <cerrno>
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
    pid_t pid = 0;
    switch (::posix_spawnp(&pid, opener.c_str(), nullptr, nullptr, argv, environ)) {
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
