#include "cli_support.hpp"

#include <sys/wait.h>

#include <cstdlib>
#include <stdexcept>

namespace tessaro::test {
namespace {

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
    command += " >" + Quoted(capture.File("out")) + " 2>" + Quoted(capture.File("err")) + " </dev/null";
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status)) throw std::runtime_error(program + " did not run: " + command);
    return {WEXITSTATUS(status), ReadText(capture.File("out")), ReadText(capture.File("err"))};
}

std::vector<TAnimEntry> PictureEntries() {
    return {{.Ident = 7, .Bytes = DataFile("png_rgb_64x64.png")},
            {.Ident = 0x01000010, .Bytes = DataFile("gif87a_32x24.gif"), .DataFlag = 1},
            {.Ident = 0x1F, .Bytes = DataFile("jpeg_grey_40x40.jpg")},
            {.Ident = 0x20, .Bytes = Text("hello"), .DataFlag = 0xFFFFFFFF}};
}

} // namespace tessaro::test
