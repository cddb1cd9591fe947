#pragma once

// Takes what the process writes to stderr through a pipe for the lifetime of the object. A pipe,
// unlike the file of gtest's own capture, still takes the text while a file size limit stops
// every file write (see unwritable_store.h).

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

class StderrPipe
{
public:
    StderrPipe()
    {
        std::fflush(stderr);
        int ends[2];
        int stop[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return;
        if (::pipe2(stop, O_CLOEXEC) != 0) {
            ::close(ends[0]);
            ::close(ends[1]);
            return;
        }
        saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[1]);
        stopRead_ = stop[0];
        stopWrite_ = stop[1];
        // Read as it comes, so that a writer never waits on a full pipe; the stop pipe ends the
        // reader even where a child process still holds a copy of the stderr end.
        reader_ = std::thread([this, from = ends[0], stopRead = stop[0]] {
            pollfd watched[2] = {{from, POLLIN, 0}, {stopRead, POLLIN, 0}};
            for (;;) {
                if (::poll(watched, 2, -1) < 0) {
                    if (errno == EINTR)
                        continue;
                    break;
                }
                if (watched[0].revents != 0 && readAvailable(from) <= 0)
                    break;
                if (watched[1].revents != 0)
                    break;
            }
            ::fcntl(from, F_SETFL, O_NONBLOCK);
            while (readAvailable(from) > 0) {
            }
            ::close(from);
        });
    }
    StderrPipe(const StderrPipe &) = delete;
    StderrPipe &operator=(const StderrPipe &) = delete;
    ~StderrPipe() { text(); }

    // Puts stderr back and gives everything written to it meanwhile.
    const std::string &text()
    {
        if (reader_.joinable()) {
            std::fflush(stderr);
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            const char stop = 0;
            while (::write(stopWrite_, &stop, 1) < 0 && errno == EINTR) {
            }
            reader_.join();
            // The stop pipe's read end outlives the reader, which may already have ended when
            // stderr was put back: a write to a pipe nobody reads would raise SIGPIPE.
            ::close(stopRead_);
            ::close(stopWrite_);
        }
        return text_;
    }

private:
    // Reads what the pipe holds; returns 0 at its end, else the bytes read or -1.
    ssize_t readAvailable(int from)
    {
        char chunk[4096];
        ssize_t got = ::read(from, chunk, sizeof chunk);
        if (got > 0)
            text_.append(chunk, static_cast<std::size_t>(got));
        return got;
    }

    int saved_ = -1;
    int stopRead_ = -1;
    int stopWrite_ = -1;
    std::thread reader_;
    std::string text_;
};
