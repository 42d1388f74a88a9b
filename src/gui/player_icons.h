#pragma once

#include <QIcon>
#include <QList>
#include <functional>
#include <string>

#include "settings/settings.h"

class QPainter;

namespace ps::gui {

// A toolbar picture drawn by `draw` on 16 by 16 points, for every scale, with the
// toolbar's dark blue pen.
QIcon drawnToolbarIcon(const std::function<void(QPainter&)>& draw);

// The Player button's built-in pictures: a player, and a wave for a wave file.
QIcon builtInPlayerIcon();
QIcon builtInWaveIcon();

// Whether MP3Player names a wave file rather than a program.
bool isWaveFile(const std::string& path);

// A program's icons: those of the desktop's icon theme named after its file (as it is
// and in lower case, without an extension).
QList<QIcon> programIcons(const std::string& path);

// The pictures MP3PlayerIcon may choose from: none for a player that is not set or does
// not exist, one for a wave file, else the program's theme icons, or the built-in player
// picture when the theme has none.
int playerIconCount(const std::string& path);

// The picture the Player button shows for the settings.
QIcon playerButtonIcon(const Settings& settings);

}  // namespace ps::gui
