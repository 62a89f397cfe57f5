#pragma once
// What the command-line tool prints: status-bar texts, refusals and failures on stderr, a progress line.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/edit/document.hpp"
#include "core/io/texts.hpp"

namespace tessaro::cli {

// A status-bar text as the window's panel shows it: up to its first zero byte, then as Latin1ToUtf8.
std::string PanelText(std::string_view bytes);

// Prints the message of a refusal on stderr; returns the exit status 1.
int PrintRefusal(TOutcome outcome, int64_t detail = 0);
// Prints a failure's own text on stderr; returns the exit status 1.
int PrintFailure(const std::string& text);
// Prints a usage error as the argument parser does; returns the exit status 2.
int UsageError(const std::string& text);

// What the replacements did about jpg files without the JFIF marker (file name and state, in the order done), on
// stderr: the files it was added to, why it could not be added, and one warning for the files put in place
// without it, with the hint of --add-jfif when that was not given.
void PrintJfifNotes(const std::vector<std::pair<std::string, TJfifState>>& files, bool addJfifGiven);

// A one-line progress report on stderr, shown only when stderr is a terminal and the total is at least
// minTotal; the line is cleared again when the object goes.
class TProgressLine {
public:
    TProgressLine(std::string label, uint64_t minTotal);
    ~TProgressLine();
    TProgressLine(const TProgressLine&) = delete;
    TProgressLine& operator=(const TProgressLine&) = delete;

    // Progress in percent of the total.
    void Percent(uint64_t done, uint64_t total);
    // Progress as "done/total".
    void Count(uint64_t done, uint64_t total);
    // A sink for the core's progress reports (empty when the line is never shown, so the core skips the calls).
    TProgress PercentSink();
    TProgress CountSink();

private:
    void Show(const std::string& text);
    std::string Label_;
    uint64_t MinTotal_;
    bool Terminal_;
    std::string Last_;
    size_t Width_ = 0;
};

} // namespace tessaro::cli
