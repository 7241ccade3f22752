/*
 * Builds the menu item for a pull-request form and passes its address to a callback on a click.
 * The address is checked before the item is made, and openInBrowser checks its own argument again
 * because it can be called with any address.
 */
#include "VandrelUI/Navigator/NavigatorPullRequest.hpp"

#include "VandrelUI/Foundation/PlainTextDisplay.hpp"

#include <QAction>
#include <QDesktopServices>

namespace vandrel {

namespace {

bool isWebAddress(const QUrl& url) {
    return url.isValid() && url.scheme() == QStringLiteral("https") && !url.host().isEmpty();
}

} // namespace

NavigatorPullRequest::NavigatorPullRequest(QUrl url, Open open, QObject* parent)
    : QObject(parent), url_(std::move(url)), open_(std::move(open)) {}

// Without a callback the click has no effect.
void NavigatorPullRequest::openPullRequest() {
    if (open_) {
        open_(url_);
    }
}

// A refused address is dropped silently; the caller gets no result to test.
void NavigatorPullRequest::openInBrowser(const QUrl& url) {
    if (isWebAddress(url)) {
        QDesktopServices::openUrl(url);
    }
}

QAction* NavigatorPullRequest::menuItem(const QUrl& url, Open open, QObject* parent) {
    if (!isWebAddress(url)) {
        return nullptr;
    }
    auto* item = new QAction(literalTitle(std::string_view("Create Pull Request\u2026")), parent);
    item->setObjectName(QStringLiteral("vandrel.navigator.createPullRequest"));
    item->setToolTip(
        QStringLiteral("Open GitHub\u2019s pull request form in your browser. Push the branch first "
                       "if it is not published. Nothing is pushed automatically."));
    auto* target = new NavigatorPullRequest(url, std::move(open), item);
    QObject::connect(item, &QAction::triggered, target, &NavigatorPullRequest::openPullRequest);
    item->setData(QVariant::fromValue(static_cast<QObject*>(target)));
    return item;
}

} // namespace vandrel

#include "moc_NavigatorPullRequest.cpp"
