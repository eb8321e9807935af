/*
 * Stores text both as Qt's plain text and as explicit UTF-8 bytes; reading prefers the bytes and
 * falls back to the plain text when they are absent or empty.
 */
#include "app/qt/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace cu {

void TNClipboard::SetText(const QString& text) {
    auto* data = new QMimeData;
    data->setText(text);
    data->setData(QStringLiteral("text/plain;charset=utf-8"), text.toUtf8());
    // The clipboard takes ownership of the data.
    QGuiApplication::clipboard()->setMimeData(data);
}

QString TNClipboard::Text() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return {};
    const QByteArray utf8 = data->data(QStringLiteral("text/plain;charset=utf-8"));
    return utf8.isEmpty() ? data->text() : QString::fromUtf8(utf8);
}

} // namespace cu
