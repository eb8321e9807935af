/*
 * Paints a label's text itself so that it wraps and ends in an ellipsis when the area is too
 * small. paintEvent first collects the lines that fit, paragraph by paragraph, and then draws them
 * as one vertically centred block. The work is repeated on each paint, so a new size or font needs
 * no stored state to be updated.
 */
#include "app/qt/WrapLabel.h"

#include <QPainter>
#include <QTextLayout>

namespace cu {

TWrapLabel::TWrapLabel(QWidget* parent) : QLabel(parent) {
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

QSize TWrapLabel::minimumSizeHint() const {
    // Any size will do: what does not fit is elided, never pushes the layout.
    return {0, fontMetrics().height()};
}

void TWrapLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    const QFontMetrics fm(font());
    const int lineHeight = fm.lineSpacing();
    // At least one line is drawn, even in an area lower than the font. With a height of 50 and a
    // line spacing of 16, 3 lines fit.
    const int maxLines = std::max(1, area.height() / lineHeight);

    QStringList lines;
    const QStringList paragraphs = text().split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const QString para = paragraphs[p];
        if (static_cast<int>(lines.size()) >= maxLines)
            break;
        if (para.isEmpty()) {
            lines << QString();
            continue;
        }
        QTextLayout layout(para, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(area.width());
            // When 3 lines fit and 2 are collected, this one must hold all that remains, so the
            // later paragraphs are joined to it with spaces before it is measured and elided.
            if (static_cast<int>(lines.size()) == maxLines - 1) {
                // The last line that fits takes the rest of the text, elided.
                QString rest = para.mid(line.textStart());
                for (qsizetype q = p + 1; q < paragraphs.size(); ++q)
                    rest += QLatin1Char(' ') + paragraphs[q];
                const bool more = fm.horizontalAdvance(rest) > area.width();
                lines << (more ? fm.elidedText(rest, Qt::ElideRight, area.width()) : rest);
                // Ends the outer loop too, as the remaining paragraphs are already in this line.
                p = paragraphs.size();
                break;
            }
            // Trimming drops the space at which the line was broken.
            lines << para.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
    }

    const int blockHeight = static_cast<int>(lines.size()) * lineHeight;
    // Two lines of 16 in a height of 50 start 9 below the top. A block taller than the area starts
    // at the top instead of above it.
    int y = area.top() + std::max(0, (area.height() - blockHeight) / 2);
    painter.setPen(palette().color(foregroundRole()));
    for (const QString& line : lines) {
        painter.drawText(QRect(area.left(), y, area.width(), lineHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}

} // namespace cu
