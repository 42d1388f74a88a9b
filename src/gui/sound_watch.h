#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "audio/wave_audio_io.h"

namespace ps::gui {

// Runs a sound component from the event loop: its card's poll descriptors are watched by
// socket notifiers, and a stream without descriptors (or one that asks to be called again
// after a while) by a single-shot timer, so that its buffer events arrive on the GUI
// thread without the loop ever spinning.
class SoundWatch final : public QObject {
    Q_OBJECT
  public:
    explicit SoundWatch(QObject* parent = nullptr);

    // Starts watching `audio` (which must outlive the watch or be released first);
    // `afterService` runs after each service, for the owner to show what changed.
    void watch(AudioIO* audio, std::function<void()> afterService = {});
    void release();
    bool watching() const { return audio_ != nullptr; }

  private:
    void service();
    void rearm();

    AudioIO* audio_ = nullptr;
    std::function<void()> afterService_;
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers_;
    std::vector<PollDescriptor> watched_;
    QTimer timer_;
    bool servicing_ = false;
};

}  // namespace ps::gui
