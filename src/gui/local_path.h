#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <string>

namespace ps::gui {

// Paths cross between the windows and the core in the file system's own encoding, so
// that a file name that is not valid UTF-8 survives the way there and back.
inline std::string localPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

inline QString fromLocalPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace ps::gui
