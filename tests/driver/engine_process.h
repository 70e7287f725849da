// The real binary as a front end runs it, for the pipe tests: started in a
// scratch directory that holds empty books, with the real clocks (no
// ZARN_TEST_TIME), fed lines on one pipe and read line by line on another
// with a time limit, and killed at the end of the test.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "time_limits.h"

namespace enginepipe {

using Clock = std::chrono::steady_clock;
using timelimits::scaled;

inline double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class EngineProcess : public testing::Test {
  protected:
    std::filesystem::path dir;
    pid_t pid = -1;
    int toEngine = -1, fromEngine = -1;
    std::string received;

    // Makes the scratch directory (named after name) with empty books and
    // starts the program there. With settings given, the directory is its
    // data directory too and zarn.ini holds them; without, it finds its
    // settings file where it finds it from the build tree.
    void startEngine(const char *name, const char *settings = nullptr) {
        signal(SIGPIPE, SIG_IGN);
        std::string path =
            (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
        ASSERT_NE(mkdtemp(path.data()), nullptr);
        dir = path;
        std::ofstream(dir / "big.bk");
        std::ofstream(dir / "tournament.bk");
        std::filesystem::copy_file(ZARN_SOURCE_DIR "/data/zarn.net", dir / "zarn.net");
        if (settings) std::ofstream(dir / "zarn.ini") << settings;
        int in[2], out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            unsetenv("ZARN_TEST_TIME");
            if (settings) setenv("ZARN_DATA_DIR", dir.c_str(), 1);
            if (chdir(dir.c_str()) == 0) execl(ZARN_BINARY_DIR "/zarn", "zarn", (char *)nullptr);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        toEngine = in[1];
        fromEngine = out[0];
    }

    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (toEngine >= 0) close(toEngine);
        if (fromEngine >= 0) close(fromEngine);
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    void send(const std::string &line) {
        std::string text = line + "\n";
        ASSERT_EQ(write(toEngine, text.data(), text.size()), (ssize_t)text.size());
    }

    // The first line from now on that starts with prefix, or "" when none
    // has come within timeoutMs or the output has ended; the lines before
    // it are added to skipped.
    std::string waitFor(const std::string &prefix, int timeoutMs, std::string *skipped = nullptr) {
        Clock::time_point start = Clock::now();
        for (;;) {
            for (size_t end; (end = received.find('\n')) != std::string::npos;) {
                std::string line = received.substr(0, end);
                received.erase(0, end + 1);
                if (line.rfind(prefix, 0) == 0) return line;
                if (skipped) *skipped += line + "\n";
            }
            int left = timeoutMs - (int)millisSince(start);
            pollfd p = {fromEngine, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) <= 0) return "";
            char chunk[4096];
            ssize_t n = read(fromEngine, chunk, sizeof chunk);
            if (n <= 0) return "";
            received.append(chunk, (size_t)n);
        }
    }

    // Waits up to timeoutMs for the process to end; its exit status, or -1.
    int exitStatus(int timeoutMs) {
        Clock::time_point start = Clock::now();
        while (millisSince(start) < timeoutMs) {
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            pause(1);
        }
        return -1;
    }

    // Sends "quit": the process must end with status 0 within limitMs.
    void expectQuitWithin(int limitMs) {
        Clock::time_point asked = Clock::now();
        send("quit");
        EXPECT_EQ(exitStatus(5000), 0);
        EXPECT_LT(millisSince(asked), limitMs);
    }
};

} // namespace enginepipe
