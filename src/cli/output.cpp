/*
 * Turns core results into what the command-line tool prints. Status-bar bytes are cut at their
 * first zero byte and converted to UTF-8; refusals and failures go to stderr with exit status 1,
 * and usage errors with status 2. PrintJfifNotes gathers the notes about jpg files that lack the
 * JFIF marker. TProgressLine keeps the last text it drew and the widest line so far, so a redraw
 * can cover a longer earlier line and the destructor can blank the line. Its sinks are empty when
 * stderr is not a terminal.
 */
#include "cli/output.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace tessaro::cli {

std::string PanelText(std::string_view bytes) {
    return Latin1ToUtf8(bytes.substr(0, bytes.find('\0')));
}

int PrintRefusal(TOutcome outcome, int64_t detail) {
    return PrintFailure(OutcomeText(outcome, detail));
}

int PrintFailure(const std::string& text) {
    // Flushing stdout first keeps lines already printed ahead of the error text when both streams
    // end up in the same place.
    std::cout.flush();
    std::cerr << text << '\n';
    return 1;
}

int UsageError(const std::string& text) {
    std::cerr << text << "\nRun with --help for more information.\n";
    return 2;
}

void PrintJfifNotes(const std::vector<std::pair<std::string, TJfifState>>& files, bool addJfifGiven) {
    std::vector<std::string> missing;
    for (const auto& [name, state] : files) {
        if (state == TJfifState::Added) std::cerr << "Added the JFIF header to " << name << '\n';
        if (state == TJfifState::NotAddable) std::cerr << "Warning: " << JfifNotAddableText(name) << '\n';
        // A NotAddable file gets its own warning and also counts as missing, so the single summary
        // warning names every file put in place without the marker.
        if (state == TJfifState::Missing || state == TJfifState::NotAddable) missing.push_back(name);
    }
    if (missing.empty()) return;
    std::cerr << "Warning: " << JfifMissingWarning(missing) << '\n';
    if (!addJfifGiven)
        std::cerr << (missing.size() == 1 ? "With --add-jfif the JFIF header is put in front of it, which leaves the "
                                            "picture as it is and makes the list and the phone take it for a picture.\n"
                                          : "With --add-jfif the JFIF header is put in front of them, which leaves the "
                                            "pictures as they are and makes the list and the phone take them for "
                                            "pictures.\n");
}

TProgressLine::TProgressLine(std::string label, uint64_t minTotal)
    : Label_(std::move(label)), MinTotal_(minTotal), Terminal_(::isatty(STDERR_FILENO) == 1) {}

TProgressLine::~TProgressLine() {
    // Width_ stays 0 until something is drawn; otherwise the widest line is overwritten with
    // spaces and the cursor goes back to column 0, so later output starts clean.
    if (Width_ > 0) std::cerr << '\r' << std::string(Width_, ' ') << '\r' << std::flush;
}

void TProgressLine::Percent(uint64_t done, uint64_t total) {
    // A total of 0 is skipped, which also avoids division by zero; done 3 of total 8 shows "37%"
    // by integer division.
    if (total < MinTotal_ || total == 0) return;
    Show(std::to_string(done * 100 / total) + "%");
}

void TProgressLine::Count(uint64_t done, uint64_t total) {
    if (total < MinTotal_) return;
    Show(std::to_string(done) + "/" + std::to_string(total));
}

TProgress TProgressLine::PercentSink() {
    if (!Terminal_) return {};
    return [this](uint64_t done, uint64_t total) { Percent(done, total); };
}

TProgress TProgressLine::CountSink() {
    if (!Terminal_) return {};
    return [this](uint64_t done, uint64_t total) { Count(done, total); };
}

void TProgressLine::Show(const std::string& text) {
    // Redrawn only when the text changes, so that a file of many records costs few writes.
    if (!Terminal_ || text == Last_) return;
    Last_ = text;
    const std::string line = Label_ + ": " + text;
    std::cerr << '\r' << line;
    // A shorter line such as "Replacing: 9/10" after "Replacing: 10/10" leaves one old character
    // behind, so spaces cover the rest and the line is drawn again to put the cursor at its end.
    if (line.size() < Width_) std::cerr << std::string(Width_ - line.size(), ' ') << '\r' << line;
    Width_ = std::max(Width_, line.size());
    std::cerr << std::flush;
}

} // namespace tessaro::cli
