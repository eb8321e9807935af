#pragma once

#include <QString>

#include <string>

namespace cu {

// Texts are UTF-8 in memory; these are the only two crossings into Qt.
inline QString QStr(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string StdStr(const QString& text) {
    return text.toUtf8().toStdString();
}

} // namespace cu
