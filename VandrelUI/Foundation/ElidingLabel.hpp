#pragma once

#include <QLabel>

namespace vandrel {

// A one-line label that shows its whole text when it fits and elides it in the middle otherwise; its
// `text()` is always the whole text.
class ElidingLabel final : public QLabel {
public:
    explicit ElidingLabel(QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vandrel
