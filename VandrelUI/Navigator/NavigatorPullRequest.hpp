#pragma once

#include <QObject>
#include <QUrl>
#include <functional>

class QAction;

namespace vandrel {

// The target of the sidebar's "Create Pull Request…" item: it opens the hosting service's pull-request
// form for the branch in the browser. Nothing is pushed. Main thread only.
class NavigatorPullRequest final : public QObject {
    Q_OBJECT

public:
    using Open = std::function<void(const QUrl&)>;

    NavigatorPullRequest(QUrl url, Open open, QObject* parent);

    const QUrl& url() const noexcept { return url_; }
    void openPullRequest();

    // Opens an https address in the user's browser; any other address is refused.
    static void openInBrowser(const QUrl& url);
    // The item for the form at `url`; null unless the address is a valid https address.
    static QAction* menuItem(const QUrl& url, Open open, QObject* parent);

private:
    QUrl url_;
    Open open_;
};

} // namespace vandrel
