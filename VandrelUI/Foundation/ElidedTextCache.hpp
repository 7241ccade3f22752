#pragma once

#include <QHash>
#include <QString>

namespace vandrel {

// Texts cut to one line's width. Names and addresses repeat from row to row and come back as a list
// scrolls or its search narrows and widens, so the cuts are remembered for the width they were made
// for (and the font, which its owner clears them for). At most `remembered` are kept.
class ElidedTextCache {
public:
    // The text as `cut` makes it for `width`, made only the first time.
    template <class Cut>
    QString elided(const QString& text, double width, Cut&& cut) {
        constexpr qsizetype remembered = 4096;
        if (width_ != width || cuts_.size() >= remembered) {
            cuts_.clear();
            width_ = width;
        }
        if (const auto found = cuts_.constFind(text); found != cuts_.constEnd()) {
            return *found;
        }
        QString made = cut(text, width);
        cuts_.insert(text, made);
        return made;
    }

    void clear() {
        cuts_.clear();
        width_ = -1;
    }

private:
    double width_ = -1;
    QHash<QString, QString> cuts_;
};

} // namespace vandrel
