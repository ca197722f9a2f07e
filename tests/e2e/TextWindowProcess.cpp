/*
 * Runs the text window as a child process and follows it through files: the window writes its
 * text, focus marker and Alt log, and this class polls or reads them. The constructor blocks until
 * the marker appears or 10 s pass, so ready() must be checked before typing.
 */
#include "TextWindowProcess.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "E2EWait.h"

namespace vextil::e2e {

TextWindowProcess::TextWindowProcess(const std::string& display, const std::string& name,
                                     std::vector<std::string> options) {
    auto dir = std::filesystem::temp_directory_path() / ("vextil-e2e-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    path_ = (dir / (name + ".txt")).string();
    // A marker left by an earlier window of the same name would end the wait below before this one
    // has the focus.
    std::filesystem::remove(path_ + ".ready");
    std::filesystem::remove(path_ + ".alt");
    std::vector<std::string> command = {VEXTIL_E2E_TEXT_WINDOW, path_};
    command.insert(command.end(), options.begin(), options.end());
    process_ = ChildProcess(command,
                            {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "QT_ACCESSIBILITY=0"});
    ready_ = waitUntil([&] { return std::filesystem::exists(path_ + ".ready"); },
                       std::chrono::milliseconds(10000));
}

TextWindowProcess::~TextWindowProcess() { close(); }

void TextWindowProcess::close() { process_.terminate(); }

std::string TextWindowProcess::altKeys() const {
    std::ifstream in(path_ + ".alt", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A file that can't be opened reads as empty text.
std::string TextWindowProcess::text() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool TextWindowProcess::waitForText(const std::string& expected, std::chrono::milliseconds timeout) const {
    // The whole text must match, not just a part of it.
    return waitUntil([&] { return text() == expected; }, timeout);
}

} // namespace vextil::e2e
