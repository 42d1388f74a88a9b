/*
 * Plays click sounds for watched buttons and menus, and drives ClickSounds from a 10 ms timer only
 * while a sound is still going. watchButton tags the button with a flag property and installs this
 * object as its event filter. eventFilter turns a left press into a down click and a completing
 * release into an up click. watchMenu plays an up click as the menu is about to show. play starts
 * the sound, services it at once and starts the timer, whose timeout keeps servicing until nothing
 * sounds and then stops it.
 */
#include "gui/click_sound_effects.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace ps::gui {

namespace {
// Property name under which watchButton stores the pointer-only flag on the button itself, so
// eventFilter reads it back from the watched object.
constexpr const char* kPointerOnly = "clickSoundPointerOnly";
}  // namespace

ClickSoundEffects::ClickSoundEffects(WaveDevices& card, const Settings& settings, QObject* parent)
    : QObject(parent), sounds_(card, settings) {
    // Ten milliseconds between service calls while a click is sounding.
    serviceTimer_.setInterval(10);
    connect(&serviceTimer_, &QTimer::timeout, this, [this] {
        sounds_.service();
        // Stops polling once nothing sounds, so the timer runs only during a click.
        if (!sounds_.sounding()) {
            serviceTimer_.stop();
        }
    });
}

void ClickSoundEffects::watchButton(QAbstractButton* button, bool pointerOnly) {
    button->setProperty(kPointerOnly, pointerOnly);
    button->installEventFilter(this);
}

void ClickSoundEffects::watchMenu(QMenu* menu) {
    connect(menu, &QMenu::aboutToShow, this, [this] { play(ClickSound::Up); });
}

// The release is heard before the button acts on it: a command such as a grab runs
// inside the button's click and would hold the sound back until it ends.
bool ClickSoundEffects::eventFilter(QObject* watched, QEvent* event) {
    auto* button = qobject_cast<QAbstractButton*>(watched);
    // Disabled buttons stay silent, and any object that is not a button passes through untouched.
    if (button == nullptr || !button->isEnabled()) {
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                play(ClickSound::Down);
            }
            break;
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // Only the release that completes a click sounds: left button, button still down,
            // pointer inside its rectangle; dragging off and releasing stays silent.
            if (mouse->button() == Qt::LeftButton && button->isDown() &&
                button->rect().contains(mouse->position().toPoint())) {
                play(ClickSound::Up);
            }
            break;
        }
        case QEvent::KeyRelease: {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Auto-repeated releases are skipped, and so are buttons flagged pointer-only.
            if (key->key() == Qt::Key_Space && !key->isAutoRepeat() && button->isDown() &&
                !button->property(kPointerOnly).toBool()) {
                play(ClickSound::Up);
            }
            break;
        }
        default:
            break;
    }
    // The event is never consumed, so the button still handles it as usual.
    return QObject::eventFilter(watched, event);
}

void ClickSoundEffects::play(ClickSound sound) {
    sounds_.play(sound);
    // The first service call comes at once, so the sound starts without waiting 10 ms for the
    // timer.
    if (sounds_.sounding()) {
        sounds_.service();
        serviceTimer_.start();
    }
}

}  // namespace ps::gui
