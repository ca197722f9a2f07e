#pragma once
#include <string>

namespace vextil::e2e {

// A bulky binary value, to make clipboard transfers go in INCR chunks.
std::string blobPattern(size_t size);

// --helper-clipboard-own: a Qt client that owns the clipboard with text,
// HTML and a large binary type until stdin closes.
// --helper-clipboard-print: prints what a Qt client reads from the clipboard.
int runClipboardHelper(int argc, char** argv);

} // namespace vextil::e2e
