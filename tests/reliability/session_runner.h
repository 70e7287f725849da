// The real binary fed a whole session on standard input, for the
// reliability tests: it runs in a scratch directory that is its data
// directory (empty books unless the test writes others, and the settings
// file of the test), its standard output and error are kept apart, and it
// is killed when it has not ended in the time given.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../driver/time_limits.h"

namespace reliability {

struct Outcome {
    std::string out, err;
    int status = -1; // the exit status (137 when the time limit killed it)
};

class ScratchSession : public testing::Test {
  protected:
    std::filesystem::path dir;

    void SetUp() override {
        std::string name = (std::filesystem::temp_directory_path() / "zarn-session-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir = name;
        write("big.bk", "");
        write("tournament.bk", "");
        // The strong search's network, as the program's data directory has it.
        std::filesystem::copy_file(ZARN_SOURCE_DIR "/data/zarn.net", dir / "zarn.net");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void write(const char *name, const std::string &content) {
        std::ofstream(dir / name, std::ios::binary) << content;
    }
    std::string read(const char *name) {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Runs the program on input (or with stdinPath as its standard input),
    // with ini as its settings file when given; prefix goes before the
    // command (a ulimit, the test clock). It is killed after seconds, a
    // limit of the release build that the sanitizer build scales.
    Outcome runSession(const std::string &input, const std::string &ini, const std::string &prefix,
                       int seconds, const std::string &stdinPath = "") {
        if (!ini.empty()) write("zarn.ini", ini);
        write("input", input);
        std::string in = stdinPath.empty() ? (dir / "input").string() : stdinPath;
        std::string command = "cd '" + dir.string() + "' && " + prefix + " ZARN_DATA_DIR=. timeout -s KILL " +
                              std::to_string(timelimits::scaled(seconds)) +
                              " '" ZARN_BINARY_DIR "/zarn' < '" + in + "' > output 2> errors";
        int raw = system(command.c_str());
        Outcome r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = read("output");
        r.err = read("errors");
        return r;
    }
};

// How many times part stands in text, not overlapping.
inline size_t count(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) n++;
    return n;
}

// The text from the first place where mark stands on, or "" (and a
// failure of the test) where it stands nowhere.
inline std::string fromFirst(const std::string &text, const std::string &mark) {
    size_t at = text.find(mark);
    EXPECT_NE(at, std::string::npos) << "no \"" << mark << "\" in:\n" << text;
    return at == std::string::npos ? "" : text.substr(at);
}

} // namespace reliability
