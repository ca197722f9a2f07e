#include "platform/qt/QtSoundOutput.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

#include <cstring>
#include <fstream>

namespace vextil {
namespace {

bool looksLikeWav(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    char header[12] = {};
    if (!in.read(header, sizeof header)) return false;
    return std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "WAVE", 4) == 0;
}

class SilentSound final : public PlatformSound {
public:
    void setVolume(float) override {}
    void play() override {}
    void stop() override {}
};

// The effect is touched only on the host's (main) thread.
struct EffectState {
    std::unique_ptr<QSoundEffect> effect;
};

class QtSound final : public PlatformSound {
public:
    QtSound(QObject* host, const std::filesystem::path& file)
        : host_(host), state_(std::make_shared<EffectState>()) {
        QUrl url = QUrl::fromLocalFile(QString::fromStdString(file.string()));
        onHost([url](EffectState& s) {
            s.effect = std::make_unique<QSoundEffect>();
            s.effect->setSource(url);
        });
    }
    ~QtSound() override {
        onHost([](EffectState& s) { s.effect.reset(); });
    }
    void setVolume(float volume) override {
        onHost([volume](EffectState& s) {
            if (s.effect) s.effect->setVolume(volume);
        });
    }
    void play() override {
        onHost([](EffectState& s) {
            if (s.effect) s.effect->play();
        });
    }
    void stop() override {
        onHost([](EffectState& s) {
            if (s.effect) s.effect->stop();
        });
    }

private:
    // Always queued, even from the main thread, so that the steps keep their order.
    template <class F>
    void onHost(F step) {
        QPointer<QObject> host = host_;
        if (!host) return;
        QMetaObject::invokeMethod(host, [state = state_, step] { step(*state); }, Qt::QueuedConnection);
    }
    QPointer<QObject> host_;
    std::shared_ptr<EffectState> state_;
};

} // namespace

QtSoundOutput::QtSoundOutput() : host_(std::make_unique<QObject>()) {
    if (!QCoreApplication::instance()) return;
    // The audio backend complains on stderr when there is no sound server; a
    // machine without sound is normal for us, so the probe stays quiet.
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    hasAudioDevice_ = !QMediaDevices::audioOutputs().isEmpty();
    qInstallMessageHandler(previous);
}

QtSoundOutput::~QtSoundOutput() = default;

std::unique_ptr<PlatformSound> QtSoundOutput::load(const std::filesystem::path& wavFile) {
    if (!looksLikeWav(wavFile)) return nullptr;
    if (!hasAudioDevice_) return std::make_unique<SilentSound>();
    return std::make_unique<QtSound>(host_.get(), wavFile);
}

} // namespace vextil
