/*
 * Makes the window around a view stand for a repository folder, and in a UI test run sizes that
 * window from the environment. An update stores the folder and queues the work, which then looks
 * up the host window, sets its file path and, until a size has been applied, reads the
 * environment. The size text is cut into numbers and clamped before it reaches the window.
 * Destroying the view clears the path again. The hash for the session load identity is here too.
 */
#include "VandrelUI/Windows/WindowRepresentationView.hpp"

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelPlatform/Process.hpp"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <vector>

namespace vandrel {
namespace {

constexpr double largestTestExtent = 100'000;

// Reads the whole text or nothing: "12px" stops early and is refused, as are empty text and
// numbers too large for a double. from_chars takes no leading plus, so one is removed first; the
// second sign check is needed because "+-5" would otherwise read as -5.
std::optional<double> strictNumber(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-') || text.starts_with('+')) {
            return std::nullopt;
        }
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

int clampedExtent(double value) {
    // NaN has to be handled before the clamp, whose comparisons would let it through to an
    // undefined cast to int. Infinity is fine: it clamps to the largest extent.
    if (std::isnan(value)) {
        return 1;
    }
    return static_cast<int>(std::clamp(std::round(value), 1.0, largestTestExtent));
}

std::map<std::string, std::string> capturedEnvironment() {
    std::map<std::string, std::string> variables;
    // Named, so that it lives through the loop over its entries.
    const ProcessEnvironment environment = ProcessEnvironment::capture();
    for (const std::string& entry : environment.entries()) {
        // Only the first equals sign splits, so a value may contain more of them. An entry without
        // one becomes a name with an empty value, and emplace keeps the first of two equal names.
        const std::size_t equals = entry.find('=');
        variables.emplace(entry.substr(0, equals),
                          equals == std::string::npos ? "" : entry.substr(equals + 1));
    }
    return variables;
}

QString standardizedFilePath(const FileURL& url) {
    std::string path = std::filesystem::path(url.path()).lexically_normal().generic_string();
    // Normalizing keeps a trailing slash, so "/work/app/" is cut to "/work/app" here; the length
    // check leaves the root "/" whole.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return QString::fromStdString(path);
}

} // namespace

WindowRepresentationView::WindowRepresentationView(QWidget* parent, EnvironmentReader environment)
    : QWidget(parent), environment_(std::move(environment)) {
    setObjectName(QStringLiteral("vandrel.window.representation"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
    if (!environment_) {
        environment_ = capturedEnvironment;
    }
}

WindowRepresentationView::~WindowRepresentationView() {
    // A view without a parent is its own window and has no host to reset.
    if (QWidget* host = window(); host != this) {
        host->setWindowFilePath(QString());
    }
}

void WindowRepresentationView::update(std::optional<FileURL> repositoryURL) {
    repositoryURL_ = std::move(repositoryURL);
    // Several updates in one turn queue several calls, and each applies the folder stored last.
    QTimer::singleShot(0, this, [self = QPointer(this)] {
        if (self) {
            self->apply();
        }
    });
}

void WindowRepresentationView::apply() {
    QWidget* host = window();
    if (host == this) {
        return;
    }
    host->setWindowFilePath(repositoryURL_ ? standardizedFilePath(*repositoryURL_) : QString());
    if (didApplyUITestSize_) {
        return;
    }
    const auto environment = environment_();
    const auto mode = environment.find("VANDREL_UI_TEST_MODE");
    if (mode == environment.end() || mode->second != "1") {
        return;
    }
    const auto size = environment.find(std::string(testWindowSizeVariable));
    if (size == environment.end()) {
        return;
    }
    if (const auto parsed = parseTestWindowSize(size->second)) {
        host->resize(*parsed);
        // Set only after a resize, so a missing or unreadable size is looked up again at the next
        // update, while a size once applied is never forced on the window again.
        didApplyUITestSize_ = true;
    }
}

std::optional<QSize> WindowRepresentationView::parseTestWindowSize(std::string_view text) {
    std::vector<double> numbers;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('x', start), text.size());
        // Empty and unreadable pieces are skipped, not refused: "1440xx900" still gives 1440 by
        // 900, while "1440x900x2" has three numbers and gives nothing.
        if (end > start) {
            if (const auto number = strictNumber(text.substr(start, end - start))) {
                numbers.push_back(*number);
            }
        }
        start = end + 1;
    }
    if (numbers.size() != 2) {
        return std::nullopt;
    }
    return QSize(clampedExtent(numbers[0]), clampedExtent(numbers[1]));
}

} // namespace vandrel

// Covers the same two fields that equality compares, so equal identities hash alike. Whether a
// folder is present seeds the hash before the folder itself is mixed in.
std::size_t std::hash<vandrel::SessionLoadID>::operator()(const vandrel::SessionLoadID& id) const noexcept {
    std::size_t seed = std::hash<bool>{}(id.repositoryURL.has_value());
    if (id.repositoryURL) {
        vandrel::hashCombine(seed, std::hash<vandrel::FileURL>{}(*id.repositoryURL));
    }
    vandrel::hashCombine(seed, std::hash<std::int64_t>{}(id.reloadToken));
    return seed;
}

#include "moc_WindowRepresentationView.cpp"
