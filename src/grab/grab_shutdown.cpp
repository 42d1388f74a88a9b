/*
 * Runs the shut-down window's countdown from ShutDownDelay down to zero. Between steps, waitSecond
 * keeps pumping the user interface and polls for the abort button at least every 50 ms. An abort,
 * whether during a wait or pressed just after the last one, hides the window and returns false.
 * Otherwise it stops playback (with StartPlaying), saves the settings and requests power-off.
 */
#include "grab/grab_shutdown.h"

#include <algorithm>
#include <cstdio>

#include "platform/clock.h"
#include "platform/power.h"

namespace ps {

namespace {

// Waits while pumping; false when the window's abort came first.
bool waitSecond(const ShutdownParts& parts, std::int64_t milliseconds) {
    // Sleeping in slices of at most 50 ms lets an abort be noticed within that time.
    const std::int64_t deadline = parts.clock.nowMs() + milliseconds;
    for (;;) {
        if (parts.pump) {
            parts.pump();
        }
        if (parts.ui.shutdownAborted()) {
            return false;
        }
        const std::int64_t left = deadline - parts.clock.nowMs();
        if (left <= 0) {
            return true;
        }
        parts.clock.sleepMs(static_cast<int>(std::min<std::int64_t>(left, 50)));
    }
}

}  // namespace

// 125 seconds gives "2:05".
std::string ShutdownCountdownText(int seconds) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d:%02d", seconds / 60, seconds % 60);
    return buffer;
}

bool RunShutdownCountdown(const ShutdownParts& parts) {
    parts.ui.showShutdown(
        {std::string(parts.texts.text("CaptionShutdown")),
         std::string(parts.texts.text("Text1Shutdown")),
         parts.reportLine ? std::string(parts.texts.text("Text2Shutdown")) : std::string()});
    bool aborted = false;
    // A negative delay counts as zero. A delay of 3 shows "0:03" down to "0:00", waiting only
    // after the first three.
    for (int left = std::max<int>(parts.settings.ShutDownDelay, 0); left >= 0; --left) {
        parts.ui.setShutdownCountdown(ShutdownCountdownText(left));
        if (left > 0 && !waitSecond(parts, 1000)) {
            aborted = true;
            break;
        }
    }
    if (!aborted && parts.ui.shutdownAborted()) {
        aborted = true;
    }
    parts.ui.hideShutdown();
    if (aborted) {
        return false;
    }
    if (parts.settings.StartPlaying) {
        parts.hooks.stopPlayback();
        parts.clock.sleepMs(1000);
    }
    parts.hooks.saveSettings();
    // Also false when no power control was supplied.
    return parts.power != nullptr && parts.power->powerOff();
}

}  // namespace ps
