#pragma once

namespace vextil::e2e {

// --helper-window <application name> [desktop file name]: a Qt window with a
// text field and a password field. Reads commands from stdin:
// "focus text", "focus password", "activate", "quit", "fill <n>" (n letters
// in the text field), "fill-decomposed <n>" (n letters of two code points).
int runTextWindowHelper(int argc, char** argv);

} // namespace vextil::e2e
