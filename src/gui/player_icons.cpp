/*
 * Makes the small pictures for the Player toolbar button and chooses which one the button shows.
 * Pictures drawn in code go through drawnToolbarIcon, which renders a caller's drawing into one
 * pixmap per screen scale. playerButtonIcon then picks from the settings: the built-in triangle, a
 * wave picture when the player path ends in wav, or a theme icon named after the player program,
 * chosen by MP3PlayerCurrentIcon. playerIconCount reports how many pictures that index can choose
 * from.
 */
#include "gui/player_icons.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>

namespace ps::gui {

QIcon drawnToolbarIcon(const std::function<void(QPainter&)>& draw) {
    QIcon icon;
    // One pixmap per device pixel ratio keeps the icon sharp at each scale; at 1.5 the pixmap is
    // 24 by 24 pixels, while the drawing stays in 16-point coordinates.
    for (const qreal ratio : {1.0, 1.5, 2.0, 3.0}) {
        QPixmap pixmap(qRound(16 * ratio), qRound(16 * ratio));
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0x00, 0x00, 0x80), 1.5));
        draw(painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon builtInPlayerIcon() {
    return drawnToolbarIcon([](QPainter& painter) {
        painter.setBrush(QColor(0x00, 0x00, 0x80));
        const QPointF triangle[] = {{4, 3}, {13, 8}, {4, 13}};
        painter.drawPolygon(triangle, 3);
    });
}

QIcon builtInWaveIcon() {
    return drawnToolbarIcon([](QPainter& painter) {
        QPainterPath wave(QPointF(1, 8));
        for (int i = 0; i < 3; ++i) {
            const qreal x = 1 + i * 4.7;
            wave.cubicTo(QPointF(x + 1.2, 1), QPointF(x + 3.5, 15), QPointF(x + 4.7, 8));
        }
        painter.drawPath(wave);
    });
}

bool isWaveFile(const std::string& path) {
    return QFileInfo(QFile::decodeName(QByteArray::fromStdString(path)))
               .suffix()
               .compare(QStringLiteral("wav"), Qt::CaseInsensitive) == 0;
}

QList<QIcon> programIcons(const std::string& path) {
    QList<QIcon> icons;
    if (path.empty()) {
        return icons;
    }
    const QString base =
        QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).completeBaseName();
    QStringList names{base};
    // A mixed-case name such as Foo also tries foo; an all-lower-case name is looked up once, not
    // twice.
    if (base.toLower() != base) {
        names << base.toLower();
    }
    for (const QString& name : names) {
        if (QIcon::hasThemeIcon(name)) {
            icons << QIcon::fromTheme(name);
        }
    }
    return icons;
}

int playerIconCount(const std::string& path) {
    if (path.empty() || !QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).isFile()) {
        return 0;
    }
    if (isWaveFile(path)) {
        return 1;
    }
    // Even with no theme icon there is one choice, the built-in player picture.
    return std::max(1, static_cast<int>(programIcons(path).size()));
}

QIcon playerButtonIcon(const Settings& settings) {
    if (!settings.playerIconFromPlayer()) {
        return builtInPlayerIcon();
    }
    if (isWaveFile(settings.MP3Player)) {
        return builtInWaveIcon();
    }
    const QList<QIcon> icons = programIcons(settings.MP3Player);
    // An index outside the theme icons falls back to the built-in triangle.
    return settings.MP3PlayerCurrentIcon >= 0 && settings.MP3PlayerCurrentIcon < icons.size()
               ? icons[settings.MP3PlayerCurrentIcon]
               : builtInPlayerIcon();
}

}  // namespace ps::gui
