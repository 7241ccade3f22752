#pragma once

#include <QIcon>
#include <QProxyStyle>
#include <QStyleFactory>
#include <map>

namespace vandrel::testing {

// A Fusion style that counts how often it is asked for each standard symbol.
class CountingStyle final : public QProxyStyle {
public:
    CountingStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    QIcon standardIcon(StandardPixmap symbol, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override {
        ++asked[symbol];
        return QProxyStyle::standardIcon(symbol, option, widget);
    }

    mutable std::map<StandardPixmap, int> asked;
};

} // namespace vandrel::testing
