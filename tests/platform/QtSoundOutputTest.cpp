/*
 * Loads a real sound through Qt and checks that a missing file and a file that is not a sound both
 * give null.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "QtTestApplication.h"
#include "platform/qt/QtSoundOutput.h"

using namespace vextil;

namespace {

TEST(QtSoundOutput, LoadsTheShippedSoundsAndRefusesOtherFiles) {
    qtTestApplication();
    QtSoundOutput output;
    // Built from the source directory fixed at compile time, so the working directory does not
    // matter.
    const std::filesystem::path sounds = std::filesystem::path(VEXTIL_SOURCE_DIR) / "resources" / "Sounds";
    auto sound = output.load(sounds / "swap.wav");
    ASSERT_NE(sound, nullptr);
    sound->setVolume(0.2f);
    sound->play();  // silent without an audio device, never a failure
    sound->stop();
    EXPECT_EQ(output.load(sounds / "no_such_sound.wav"), nullptr);
    // This file exists, so it must be refused for its content.
    EXPECT_EQ(output.load(std::filesystem::path(VEXTIL_SOURCE_DIR) / "CMakeLists.txt"), nullptr);
    QCoreApplication::processEvents();
}

} // namespace
