#include "gui/sound_watch.h"

#include <poll.h>

#include <algorithm>

namespace ps::gui {

namespace {

// Without descriptors and without a delay of its own, a stream is looked at this often.
constexpr int kIdleServiceMs = 20;

bool sameDescriptors(const std::vector<PollDescriptor>& a, const std::vector<PollDescriptor>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const PollDescriptor& x, const PollDescriptor& y) {
                          return x.fd == y.fd && x.events == y.events;
                      });
}

}  // namespace

SoundWatch::SoundWatch(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { service(false); });
}

void SoundWatch::watch(AudioIO* audio, std::function<void()> afterService) {
    release();
    audio_ = audio;
    afterService_ = std::move(afterService);
    rearm();
}

void SoundWatch::release() {
    timer_.stop();
    notifiers_.clear();
    watched_.clear();
    audio_ = nullptr;
    muted_ = false;
}

void SoundWatch::muteDescriptors(bool muted) {
    muted_ = muted;
    for (const auto& notifier : notifiers_) {
        notifier->setEnabled(!muted);
    }
}

void SoundWatch::service(bool fromDescriptor) {
    // A box opened by a buffer's handler runs the event loop inside the service: the card
    // waits for the box instead of being serviced twice at once.
    if (audio_ == nullptr || servicing_) {
        return;
    }
    servicing_ = true;
    const std::int64_t before = audio_->bytesMoved();
    audio_->service();
    const bool moved = audio_ != nullptr && audio_->bytesMoved() != before;
    if (afterService_) {
        afterService_();
    }
    servicing_ = false;
    if (audio_ != nullptr) {
        muteDescriptors(fromDescriptor && !moved);
    }
    rearm();
}

void SoundWatch::rearm() {
    if (audio_ == nullptr || !audio_->deviceOpen()) {
        notifiers_.clear();
        watched_.clear();
        timer_.stop();
        return;
    }
    const std::vector<PollDescriptor> descriptors = audio_->pollDescriptors();
    if (!sameDescriptors(descriptors, watched_)) {
        notifiers_.clear();
        for (const PollDescriptor& d : descriptors) {
            const auto type = (d.events & POLLOUT) != 0 && (d.events & POLLIN) == 0
                                  ? QSocketNotifier::Write
                                  : QSocketNotifier::Read;
            auto notifier = std::make_unique<QSocketNotifier>(d.fd, type);
            notifier->setEnabled(!muted_);
            connect(notifier.get(), &QSocketNotifier::activated, this, [this] { service(true); });
            notifiers_.push_back(std::move(notifier));
        }
        watched_ = descriptors;
    }
    const int delay = audio_->serviceDelayMs();
    if (delay >= 0) {
        // A stream that is ready at once still lets the other events through first.
        timer_.start(std::max(delay, 1));
    } else if (descriptors.empty() || muted_) {
        timer_.start(kIdleServiceMs);
    }
}

}  // namespace ps::gui
