#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <string>
#include <string_view>

class QAbstractScrollArea;
class QLabel;

namespace vandrel {

// The placeholder of a list with nothing to show: a drawn symbol in the secondary colour over a title,
// centred. Laid over a list, it covers the list's visible area and stays there however the list scrolls
// or is resized; clicks pass through it to the list.
class ContentUnavailableView final : public QWidget {
    Q_OBJECT

public:
    // `symbolName` is one of the drawn symbols (DrawnSymbols.hpp).
    ContentUnavailableView(std::string_view symbolName, const QString& title, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    std::string_view symbolName() const noexcept { return symbolName_; }
    QLabel& symbol() const noexcept { return *symbol_; }
    QLabel& titleLabel() const noexcept { return *title_; }

    // Lays the view over the viewport of `list` (beside it, in the list's parent), following it from now
    // on.
    void layOver(QAbstractScrollArea& list);

    static constexpr int symbolSize = 32;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void drawSymbol();
    void followList();

    std::string symbolName_;
    QLabel* symbol_;
    QLabel* title_;
    // Held as widgets: they may be told of events while being destroyed, when they are no more than that.
    QPointer<QWidget> list_;
    QPointer<QWidget> viewport_;
};

} // namespace vandrel
