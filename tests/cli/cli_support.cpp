/*
 * Runs programs through the shell with every argument single-quoted. Standard output and error go
 * to two files in a temporary folder, which are read back as text once the program has ended.
 * RunCli and SchemaVerdicts are both built on RunProgram, and PictureEntries supplies the
 * resources the tests build flash files from.
 */
#include "cli_support.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace tessaro::test {
namespace {

// Wraps text in single quotes. Each quote inside becomes '\'' (close, escaped quote, reopen), so
// it's gives 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string ReadText(const std::string& path) {
    const TBytes bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TCliRun RunCli(const std::vector<std::string>& args) {
    return RunProgram(TESSARO_CLI, args);
}

TCliRun RunProgram(const std::string& program, const std::vector<std::string>& args) {
    TTempDir capture;
    std::string command = Quoted(program);
    for (const std::string& arg : args)
        command += " " + Quoted(arg);
    // Standard input comes from /dev/null, so a program that reads input sees its end at once.
    command += " >" + Quoted(capture.File("out")) + " 2>" + Quoted(capture.File("err")) + " </dev/null";
    const int status = std::system(command.c_str());
    // -1 means the shell could not be started, and a run ended by a signal has no exit status.
    // Both throw instead of reporting a status.
    if (status == -1 || !WIFEXITED(status)) throw std::runtime_error(program + " did not run: " + command);
    return {WEXITSTATUS(status), ReadText(capture.File("out")), ReadText(capture.File("err"))};
}

std::vector<std::string> SchemaVerdicts(const std::string& schema, const std::vector<std::string>& paths) {
    std::vector<std::string> args{std::string(TESSARO_SOURCE_DIR) + "/tests/cli/check_json_schema.py",
                                  std::string(TESSARO_SOURCE_DIR) + "/docs/" + schema};
    args.insert(args.end(), paths.begin(), paths.end());
    const TCliRun run = RunProgram("python3", args);
    // Status 3 from the checker and 127 from the shell (command not found) mean the check cannot
    // run, and the empty list tells callers to skip it.
    if (run.Status == 3 || run.Status == 127) return {};
    EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
    std::vector<std::string> verdicts;
    std::istringstream lines(run.Out);
    // One verdict per output line, in the order of the paths given.
    for (std::string line; std::getline(lines, line);) verdicts.push_back(line);
    EXPECT_EQ(verdicts.size(), paths.size()) << run.Out << run.Err;
    return verdicts;
}

std::vector<TAnimEntry> PictureEntries() {
    return {{.Ident = 7, .Bytes = DataFile("png_rgb_64x64.png")},
            {.Ident = 0x01000010, .Bytes = DataFile("gif87a_32x24.gif"), .DataFlag = 1},
            {.Ident = 0x1F, .Bytes = DataFile("jpeg_grey_40x40.jpg")},
            {.Ident = 0x20, .Bytes = Text("hello"), .DataFlag = 0xFFFFFFFF}};
}

} // namespace tessaro::test
