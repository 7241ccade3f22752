#pragma once

#include "VandrelPlatform/FileURL.hpp"

#include <QSize>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

// The identity of a window's session load: a new load starts when either field changes.
struct SessionLoadID {
    std::optional<FileURL> repositoryURL;
    std::int64_t reloadToken = 0;

    friend bool operator==(const SessionLoadID&, const SessionLoadID&) = default;
};

// An invisible child of a main window's content that makes the window stand for its repository folder
// (`QWidget::windowFilePath`) while it is there, and, in the UI-run mode only, gives the window the
// content size the run asks for, once.
class WindowRepresentationView final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::string_view testWindowSizeVariable = "VANDREL_UI_TEST_WINDOW_SIZE";

    // The environment is read when the deferred work runs; tests pass their own.
    using EnvironmentReader = std::function<std::map<std::string, std::string>()>;

    explicit WindowRepresentationView(QWidget* parent, EnvironmentReader environment = {});
    ~WindowRepresentationView() override;

    // Records the folder (none for the library) and applies it after the current event-loop turn, when
    // the view has normally been placed in its window.
    void update(std::optional<FileURL> repositoryURL);

    bool didApplyUITestSize() const { return didApplyUITestSize_; }

    // "1440x900" and the like: the pieces between lower-case "x"s that read as numbers, when exactly two
    // do. Infinite and not-a-number pieces read, and are clamped to 1 ... 100,000.
    static std::optional<QSize> parseTestWindowSize(std::string_view text);

private:
    void apply();

    std::optional<FileURL> repositoryURL_;
    EnvironmentReader environment_;
    bool didApplyUITestSize_ = false;
};

} // namespace vandrel

template <>
struct std::hash<vandrel::SessionLoadID> {
    std::size_t operator()(const vandrel::SessionLoadID& id) const noexcept;
};
