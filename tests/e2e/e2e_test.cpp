// End-to-end cases: every directory under tests/e2e/cases/ is one run of the
// real zarn binary in a fresh working directory. The case's input bytes go to
// its standard input, and its standard output and exit status must equal the
// case's expected transcript exactly. tests/e2e/README.md describes the files
// of a case.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../driver/time_limits.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *DefaultTestTime = "1000";
// A case that has not ended by then has hung (the sanitizer build, slower,
// waits longer).
constexpr int DefaultTimeoutSeconds = timelimits::scaled(60);

fs::path casesDir() { return fs::path(ZARN_SOURCE_DIR) / "tests" / "e2e" / "cases"; }

bool readFile(const fs::path &path, std::string &out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void writeFile(const fs::path &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

// Lines of a small text file, without their line ends; blank lines and lines
// starting with '#' are dropped.
std::vector<std::string> listLines(const fs::path &path) {
    std::vector<std::string> lines;
    std::string text;
    if (!readFile(path, text)) return lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> caseNames() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(casesDir(), ec))
        if (entry.is_directory()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Control characters and bytes above 126 written as escapes, so that a report
// shows carriage returns, NULs and trailing blanks.
std::string escaped(const std::string &s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 32 || c > 126) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else
            out += (char)c;
    }
    return out;
}

// The line of text that holds byte offset pos (with its line end, if any).
std::string lineAt(const std::string &text, size_t pos, size_t &lineNumber) {
    size_t start = text.rfind('\n', pos == 0 ? 0 : pos - 1);
    start = (pos == 0 || start == std::string::npos) ? 0 : start + 1;
    lineNumber = 1 + (size_t)std::count(text.begin(), text.begin() + (long)start, '\n');
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    return text.substr(start, end - start);
}

std::string differenceReport(const std::string &expected, const std::string &actual) {
    size_t pos = 0;
    while (pos < expected.size() && pos < actual.size() && expected[pos] == actual[pos]) pos++;
    size_t expectedLine = 0, actualLine = 0;
    std::string e = lineAt(expected, pos, expectedLine);
    std::string a = lineAt(actual, pos, actualLine);
    std::ostringstream report;
    report << "output differs at byte " << pos << " (expected " << expected.size() << " bytes, got "
           << actual.size() << ")\n";
    report << "  expected line " << expectedLine << ": "
           << (pos >= expected.size() ? "<end of output>" : "\"" + escaped(e) + "\"") << "\n";
    report << "  actual   line " << actualLine << ": "
           << (pos >= actual.size() ? "<end of output>" : "\"" + escaped(a) + "\"") << "\n";
    size_t from = pos > 160 ? pos - 160 : 0;
    report << "  actual output around it: \"" << escaped(actual.substr(from, pos - from)) << "[HERE]"
           << escaped(actual.substr(pos, 160)) << "\"";
    return report.str();
}

struct RunResult {
    std::string out;
    std::string err;
    int status = -1; // exit status, or -1 when killed by a signal
    int signal = 0;
    bool timedOut = false;
    std::string failure; // set when the run itself could not be done
};

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Runs the binary in dir with the given environment additions, feeding input
// and collecting both output streams until it exits or the timeout passes.
RunResult runBinary(const fs::path &dir, const std::vector<std::pair<std::string, std::string>> &env,
                    const std::string &input, int timeoutSeconds) {
    RunResult result;
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) {
        result.failure = std::string("pipe: ") + strerror(errno);
        return result;
    }
    std::string binary = std::string(ZARN_BINARY_DIR) + "/zarn";
    pid_t pid = fork();
    if (pid < 0) {
        result.failure = std::string("fork: ") + strerror(errno);
        return result;
    }
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        signal(SIGPIPE, SIG_DFL);
        if (chdir(dir.c_str()) != 0) _exit(126);
        unsetenv("ZARN_E2E_BLESS");
        setenv("ZARN_TEST_TIME", DefaultTestTime, 1);
        // The working directory is the program's data directory too: it
        // finds only the files the case gives it.
        setenv("ZARN_DATA_DIR", dir.c_str(), 1);
        for (const auto &[key, value] : env) setenv(key.c_str(), value.c_str(), 1);
        execl(binary.c_str(), binary.c_str(), (char *)nullptr);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    setNonBlocking(in[1]);
    int toChild = in[1];
    if (input.empty()) {
        close(toChild);
        toChild = -1;
    }
    size_t written = 0;
    int fromChild = out[0], errChild = err[0];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (fromChild >= 0 || errChild >= 0) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3];
        int n = 0;
        if (fromChild >= 0) fds[n++] = {fromChild, POLLIN, 0};
        if (errChild >= 0) fds[n++] = {errChild, POLLIN, 0};
        if (toChild >= 0) fds[n++] = {toChild, POLLOUT, 0};
        if (poll(fds, (nfds_t)n, (int)std::min<long long>(left, 1000)) < 0 && errno != EINTR) break;
        for (int i = 0; i < n; i++) {
            if (!fds[i].revents) continue;
            int fd = fds[i].fd;
            if (fd == toChild) {
                ssize_t k = write(fd, input.data() + written, input.size() - written);
                if (k > 0) written += (size_t)k;
                if ((k < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
                    close(toChild);
                    toChild = -1;
                }
                continue;
            }
            char buf[65536];
            ssize_t k = read(fd, buf, sizeof buf);
            if (k > 0) {
                (fd == fromChild ? result.out : result.err).append(buf, (size_t)k);
            } else if (k == 0 || (errno != EAGAIN && errno != EINTR)) {
                close(fd);
                (fd == fromChild ? fromChild : errChild) = -1;
            }
        }
    }
    for (int fd : {toChild, fromChild, errChild})
        if (fd >= 0) close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

// Fills a fresh working directory with the files the case names.
std::string prepareDirectory(const fs::path &caseDir, const fs::path &work) {
    std::error_code ec;
    if (fs::is_directory(caseDir / "files")) {
        fs::copy(caseDir / "files", work, fs::copy_options::recursive, ec);
        if (ec) return "copying files/: " + ec.message();
    }
    for (const std::string &name : listLines(caseDir / "data")) {
        fs::copy_file(fs::path(ZARN_SOURCE_DIR) / "data" / name, work / name, ec);
        if (ec) return "copying data file " + name + ": " + ec.message();
    }
    return "";
}

std::vector<std::pair<std::string, std::string>> caseEnvironment(const fs::path &caseDir) {
    std::vector<std::pair<std::string, std::string>> env;
    for (const std::string &line : listLines(caseDir / "env")) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        env.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return env;
}

class EndToEnd : public testing::TestWithParam<std::string> {};

TEST_P(EndToEnd, Transcript) {
    signal(SIGPIPE, SIG_IGN);
    const fs::path caseDir = casesDir() / GetParam();
    std::string input, expected, statusText;
    ASSERT_TRUE(readFile(caseDir / "input", input)) << "case has no input file";
    const bool haveExpected = readFile(caseDir / "expected", expected);
    const char *bless = getenv("ZARN_E2E_BLESS");
    const bool blessing = !haveExpected && bless && std::string(bless) == "1";
    ASSERT_TRUE(haveExpected || blessing) << "case has no expected file (ZARN_E2E_BLESS=1 writes one)";
    int expectedStatus = 0;
    if (readFile(caseDir / "status", statusText)) expectedStatus = atoi(statusText.c_str());

    std::string templ = (fs::temp_directory_path() / "zarn-e2e-XXXXXX").string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    char *made = mkdtemp(buf.data());
    ASSERT_NE(made, nullptr) << "mkdtemp " << templ << ": " << strerror(errno);
    const fs::path work = made;
    std::string prepared = prepareDirectory(caseDir, work);
    RunResult run;
    if (prepared.empty()) run = runBinary(work, caseEnvironment(caseDir), input, DefaultTimeoutSeconds);
    std::error_code ec;
    fs::remove_all(work, ec);
    ASSERT_EQ(prepared, "");
    ASSERT_EQ(run.failure, "");
    ASSERT_FALSE(run.timedOut) << "no exit within " << DefaultTimeoutSeconds << " s; output so far ends:\n"
                               << run.out.substr(run.out.size() > 2000 ? run.out.size() - 2000 : 0);
    ASSERT_EQ(run.signal, 0) << "killed by signal " << run.signal << "\nstderr:\n" << run.err;

    if (blessing) {
        writeFile(caseDir / "expected", run.out);
        GTEST_SKIP() << "wrote " << (caseDir / "expected").string() << " (exit status " << run.status
                     << "): check it by hand";
    }
    EXPECT_EQ(run.status, expectedStatus) << "exit status";
    EXPECT_TRUE(run.out == expected) << differenceReport(expected, run.out);
    EXPECT_EQ(run.err, "") << "the program wrote to standard error";
}

std::string caseTestName(const testing::TestParamInfo<std::string> &info) {
    std::string name = info.param;
    for (char &c : name)
        if (!isalnum((unsigned char)c)) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, testing::ValuesIn(caseNames()), caseTestName);

} // namespace
