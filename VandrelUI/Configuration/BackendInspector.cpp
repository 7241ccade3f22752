/*
 * Shows which Git the window runs on, with its version, path and capabilities, and lets the user
 * pick another kind for this repository. The constructor builds the widgets once, and update()
 * refills them from the RepositoryStore whenever the store reports new settings or a new snapshot.
 * A choice in the picker goes to the store alone and shows here when a store signal calls for the
 * next refresh. The store is held weakly, so it is locked before use and a vanished store turns
 * these steps into no-ops.
 */
#include "VandrelUI/Configuration/BackendInspector.hpp"

#include "VandrelUI/Configuration/ConfigurationViewSupport.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

namespace vandrel {
namespace {

using configuration_view::qtText;

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new capability. The empty text after it covers a value outside the enumeration.
std::string_view capabilityLabel(GitCapability capability) {
    switch (capability) {
    case GitCapability::porcelainV2:
        return "Status v2";
    case GitCapability::pathspecFromFile:
        return "Safe paths";
    case GitCapability::forceWithLease:
        return "Lease push";
    case GitCapability::maintenance:
        return "Maintenance";
    case GitCapability::mergeTree:
        return "Merge preview";
    case GitCapability::showScope:
        return "Config scopes";
    case GitCapability::sshSigningStatus:
        return "SSH signatures";
    case GitCapability::lfs:
        return "LFS";
    }
    return "";
}

QString joined(const std::vector<std::string>& labels, std::string_view separator) {
    QStringList parts;
    for (const std::string& label : labels) {
        parts << QString::fromStdString(label);
    }
    return parts.join(qtText(separator));
}

// Prevents a path from widening the panel: the label elides in the middle at its current width.
class MiddleElidedLabel final : public QLabel {
public:
    using QLabel::QLabel;
    // Keeps the whole text apart from the shown one, because elide() overwrites text() with a
    // shortened form that could not be widened again. The tool tip offers the whole path.
    void setFullText(const QString& text) {
        full_ = text;
        setToolTip(plainToolTip(text));
        elide();
    }
    // A width of 0 in both hints lets the layout shrink the label below its text; the height still
    // comes from QLabel.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override { return {0, QLabel::sizeHint().height()}; }

protected:
    // The cut depends on the width, so each resize works it out afresh from full_.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    // The width is raised to at least 1, so that a label not yet laid out never asks for a zero or
    // negative width.
    void elide() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(width(), 1))); }
    QString full_;
};

} // namespace

// The set yields the capabilities in enumerator order, so the labels are sorted again by their
// text; "LFS" comes before "Lease push" because capitals sort first.
std::vector<std::string> backendCapabilityLabels(const std::set<GitCapability>& capabilities) {
    std::vector<std::string> labels;
    for (const GitCapability capability : capabilities) {
        labels.emplace_back(capabilityLabel(capability));
    }
    std::sort(labels.begin(), labels.end());
    return labels;
}

std::string backendKindTitle(GitBackendKind kind) {
    return kind == GitBackendKind::bundled ? "Bundled" : "System";
}

// The store must not be null, since its signals are connected through store.get(). Only the weak
// store_ is kept, so the inspector does not prolong the store's life.
BackendInspector::BackendInspector(std::shared_ptr<RepositoryStore> store, QWidget* parent)
    : QFrame(parent), store_(store) {
    setObjectName("vandrel.backendInspector");
    setAutoFillBackground(true);
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    // tr() expects a terminated string; data() gives one here because each of these views spans a
    // whole string literal.
    auto* title = new QLabel(tr(BackendInspectorText::title.data()), this);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    header->addWidget(title);
    header->addStretch(1);
    version_ = new QLabel(this);
    version_->setObjectName("vandrel.backendInspector.version");
    version_->setTextFormat(Qt::PlainText);
    header->addWidget(version_);
    layout->addLayout(header);

    auto* overrideRow = new QHBoxLayout;
    overrideRow->addWidget(new QLabel(tr(BackendInspectorText::overrideLabel.data()), this));
    overrideRow->addStretch(1);
    overrideValue_ = new QLabel(this);
    overrideValue_->setObjectName("vandrel.backendInspector.overrideValue");
    overrideValue_->setTextFormat(Qt::PlainText);
    overrideRow->addWidget(overrideValue_);
    overridePicker_ = new QComboBox(this);
    overridePicker_->setObjectName("vandrel.backendInspector.override");
    overridePicker_->setAccessibleName(tr(BackendInspectorText::overrideLabel.data()));
    overrideRow->addWidget(overridePicker_);
    layout->addLayout(overrideRow);

    auto* path = new MiddleElidedLabel(this);
    path->setObjectName("vandrel.backendInspector.path");
    path->setTextFormat(Qt::PlainText);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    path->setFont(QFont("monospace", font().pointSize() - 1));
    path_ = path;
    layout->addWidget(path_);

    capabilities_ = new QLabel(this);
    capabilities_->setObjectName("vandrel.backendInspector.capabilities");
    capabilities_->setTextFormat(Qt::PlainText);
    capabilities_->setWordWrap(true);
    layout->addWidget(capabilities_);

    // activated comes from a choice by the user and not from setCurrentIndex, so the refill in
    // update() cannot write an override back. The first item carries no data, which becomes
    // std::nullopt and clears the override.
    connect(overridePicker_, &QComboBox::activated, this, [this](int index) {
        const auto alive = store_.lock();
        if (!alive) {
            return;
        }
        const QVariant data = overridePicker_->itemData(index);
        alive->setBackendOverride(data.isValid() ? std::optional(static_cast<GitBackendKind>(data.toInt()))
                                                 : std::nullopt);
    });
    connect(store.get(), &RepositoryStore::settingsChanged, this, [this] { update(); });
    connect(store.get(), &RepositoryStore::snapshotChanged, this, [this] { update(); });
    update();
    applyColors();
}

// Hides QWidget::update() within this class: a plain update() here reloads the contents rather
// than scheduling a repaint.
void BackendInspector::update() {
    const auto store = store_.lock();
    if (!store) {
        return;
    }
    const GitBackendDescriptor& backend = store->backend();
    version_->setText(
        QString::fromStdString(backendKindTitle(backend.kind) + " " + backend.version.description()));
    // With fewer than two kinds there is nothing to pick, so a plain label takes the picker's
    // place.
    const bool canChoose = store->availableBackendKinds().size() >= 2;
    overrideValue_->setVisible(!canChoose);
    overridePicker_->setVisible(canChoose);
    if (canChoose) {
        // Clearing and refilling changes the current index several times; the blocker keeps those
        // passing states from reaching listeners.
        const QSignalBlocker blocker(overridePicker_);
        overridePicker_->clear();
        overridePicker_->addItem(tr(BackendInspectorText::useGlobalDefault.data()));
        for (const GitBackendKind kind : store->availableBackendKinds()) {
            overridePicker_->addItem(tr(kind == GitBackendKind::system
                                            ? BackendInspectorText::systemGit.data()
                                            : BackendInspectorText::bundledGit.data()),
                                     static_cast<int>(kind));
        }
        const std::optional<GitBackendKind>& chosen = store->backendOverride();
        // With the kinds listed as system and bundled, the default sits at 0 and bundled at 2. A
        // chosen kind that is not listed gives -1 from findData, which is raised to 0 so that the
        // picker is never blank.
        overridePicker_->setCurrentIndex(
            chosen ? std::max(0, overridePicker_->findData(static_cast<int>(*chosen))) : 0);
    } else {
        overrideValue_->setText(store->backendOverride()
                                    ? QString::fromStdString(backendKindTitle(backend.kind))
                                    : tr(BackendInspectorText::globalDefault.data()));
    }
    // The cast holds because the constructor stores a MiddleElidedLabel in path_; another label
    // type there would make it undefined behaviour.
    static_cast<MiddleElidedLabel*>(path_)->setFullText(QString::fromStdString(backend.executableURL.path()));
    const std::vector<std::string> labels = backendCapabilityLabels(backend.capabilities);
    capabilities_->setVisible(!labels.empty());
    capabilities_->setText(joined(labels, " \u00B7 "));
    // The accessible name joins with commas instead of the middle dot and adds the prefix that
    // sighted users do not see.
    capabilities_->setAccessibleName(tr(BackendInspectorText::capabilitiesPrefix.data()) +
                                     joined(labels, ", "));
}

// Needs the labels to exist, so the constructor calls it last. The Window colour shows because the
// frame fills its own background.
void BackendInspector::applyColors() {
    QPalette colors = palette();
    colors.setColor(QPalette::Window,
                    configuration_view::roleColor(*this, VandrelDesign::ColorRole::surfaceRaised));
    setPalette(colors);
    configuration_view::setForeground(*version_, VandrelDesign::ColorRole::textSecondary);
    configuration_view::setForeground(*path_, VandrelDesign::ColorRole::textSecondary);
    configuration_view::setForeground(*capabilities_, VandrelDesign::ColorRole::textSecondary);
}

} // namespace vandrel

#include "moc_BackendInspector.cpp"
