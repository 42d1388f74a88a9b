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
// thread without the loop ever spinning. Descriptors that signal without the card moving
// any data are left unwatched until the timer's next service, so that one that is always
// ready cannot keep the thread busy.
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
    void service(bool fromDescriptor);
    void rearm();
    void muteDescriptors(bool muted);

    AudioIO* audio_ = nullptr;
    std::function<void()> afterService_;
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers_;
    std::vector<PollDescriptor> watched_;
    QTimer timer_;
    bool servicing_ = false;
    // The descriptors signalled but the card moved nothing (a plugin whose descriptor is
    // always ready, a stream paced to real time): they wait until the timer's next service.
    bool muted_ = false;
};

}  // namespace ps::gui
