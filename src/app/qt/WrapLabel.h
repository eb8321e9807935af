#pragma once

#include <QLabel>

namespace cu {

// A label that wraps words, centres the block vertically and ends text that
// does not fit with an ellipsis (a plain QLabel would clip it mid-line).
class TWrapLabel : public QLabel {
public:
    explicit TWrapLabel(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace cu
