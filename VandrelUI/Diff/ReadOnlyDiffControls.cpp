/*
 * Builds the bar's widgets once and keeps them in step with the diff store. A user's choice
 * travels from a widget's callback or signal to a store setter, and update() carries the store's
 * values back into the widgets. The applying_ flag separates the two directions, so that filling
 * in a widget is not taken for a choice.
 */
#include "VandrelUI/Diff/ReadOnlyDiffControls.hpp"

#include "VandrelUI/Diff/DiffToolbar.hpp"
#include "VandrelUI/Diff/ImagePreviewSurface.hpp"
#include "VandrelUI/Diff/RepositoryDiffStore.hpp"
#include "VandrelUI/Foundation/QtText.hpp"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

namespace vandrel {

ReadOnlyDiffControls::ReadOnlyDiffControls(RepositoryDiffStore& review, QWidget* parent)
    : QWidget(parent), review_(review) {
    setObjectName("vandrel.diff.readOnlyControls");
    setFixedHeight(height);
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(8);

    filePresentation_ = new FilePresentationPicker(this);
    // The bar re-reads the store straight after this write, so the picker and the image options
    // follow whatever the store made of the choice.
    filePresentation_->onChoose = [this](FileReviewPresentation value) {
        if (!applying_) {
            review_.setFilePresentation(value);
            update();
        }
    };
    layout->addWidget(filePresentation_);

    options_ = new QToolButton(this);
    options_->setObjectName("vandrel.diff.options");
    options_->setAccessibleName(qtText(optionsTitle));
    options_->setPopupMode(QToolButton::InstantPopup);
    options_->setAutoRaise(true);
    menu_ = new QMenu(options_);
    menu_->setObjectName("vandrel.diff.optionsMenu");
    auto* modes = new QActionGroup(menu_);
    modes->setExclusive(true);
    menu_->addSection(qtText(presentationTitle));
    unified_ = menu_->addAction(qtText(unifiedTitle));
    split_ = menu_->addAction(qtText(splitTitle));
    for (QAction* action : {unified_, split_}) {
        action->setCheckable(true);
        modes->addAction(action);
    }
    // QAction::triggered comes from a click and not from setChecked(), whereas toggled, used for
    // the two switches below, comes from both.
    connect(unified_, &QAction::triggered, this, [this] {
        if (!applying_) {
            review_.setPresentationMode(DiffPresentationMode::unified);
        }
    });
    connect(split_, &QAction::triggered, this, [this] {
        if (!applying_) {
            review_.setPresentationMode(DiffPresentationMode::split);
        }
    });
    context_ = new DiffContextPicker(menu_);
    context_->onChoose = [this](DiffContext context) {
        if (!applying_) {
            review_.setReviewContext(context);
        }
    };
    menu_->addMenu(context_);
    wrap_ = menu_->addAction(qtText(wrapTitle));
    wrap_->setCheckable(true);
    // setChecked() in update() emits toggled when the value differs. Without the applying_ test
    // the bar would write back to the store while it is still reading from it.
    connect(wrap_, &QAction::toggled, this, [this](bool on) {
        if (!applying_) {
            review_.setLineWrappingEnabled(on);
        }
    });
    hideWhitespace_ = menu_->addAction(qtText(hideWhitespaceTitle));
    hideWhitespace_->setCheckable(true);
    connect(hideWhitespace_, &QAction::toggled, this, [this](bool on) {
        if (!applying_) {
            review_.setWhitespacePolicy(on ? DiffWhitespacePolicy::ignoreAll : DiffWhitespacePolicy::visible);
        }
    });
    // The menu shows the store's values each time it opens, whatever changed them meanwhile.
    connect(menu_, &QMenu::aboutToShow, this, &ReadOnlyDiffControls::update);
    options_->setMenu(menu_);
    layout->addWidget(options_);
    imageOptions_ = new ImagePreviewOptions(review_.imagePreview(), true, this);
    layout->addWidget(imageOptions_);
    layout->addStretch(1);
    // Must stay last: update() dereferences the widgets and actions created above.
    update();
}

// Hides QWidget::update(): a call through this type re-reads the store, while one through a
// QWidget pointer still asks for a repaint.
void ReadOnlyDiffControls::update() {
    applying_ = true;
    const bool picture = review_.previewFamily().has_value();
    filePresentation_->setVisible(picture);
    filePresentation_->setPresentation(review_.filePresentation());
    // A picture's bar is crowded: the menu shows only its symbol there.
    options_->setText(picture ? QStringLiteral("\u2630") : QStringLiteral("\u2630  ") + qtText(optionsTitle));
    options_->setToolTip(qtText(optionsTitle));
    unified_->setChecked(review_.presentationMode() == DiffPresentationMode::unified);
    split_->setChecked(review_.presentationMode() == DiffPresentationMode::split);
    // Checked and enabled are separate: a stored split choice stays checked while the action is
    // greyed out.
    split_->setEnabled(review_.isSplitAvailable());
    context_->setContext(review_.reviewContext());
    wrap_->setChecked(review_.lineWrappingEnabled());
    // A policy other than ignoreAll shows as unchecked.
    hideWhitespace_->setChecked(review_.whitespacePolicy() == DiffWhitespacePolicy::ignoreAll);
    imageOptions_->setVisible(review_.showsImagePreview());
    // A return added above this line would have to clear the flag too, or the callbacks would
    // ignore later choices.
    applying_ = false;
}

} // namespace vandrel

#include "moc_ReadOnlyDiffControls.cpp"
