/*
 * Turns the raw bytes of a conflicted file's four versions into one shared set of texts. Each
 * version becomes a Side that views bytes owned by the document, checks them and, for text only,
 * decodes them and builds the editor form. The Sides are made in sequence or on the worker pool,
 * and once all are done their results move into the returned object. If one version is not text,
 * no decoded text or form is kept.
 */
#include "VandrelUI/Conflict/ConflictDocumentTexts.hpp"

#include "VandrelPlatform/Text.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Conflict/ConflictTextView.hpp"

#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <functional>
#include <latch>

namespace vandrel {

namespace {

// Below this many bytes in all, the versions are made one after another: handing them to workers
// would cost more than it saves.
constexpr std::size_t parallelBytes = std::size_t{1} << 20;

std::string_view asBytes(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

struct Side {
    std::string_view bytes{};
    bool isText = false;
    bool isValid = false;
    QString text{};
    std::shared_ptr<const ConflictEditorText> form{};

    // Writes to nothing but this Side, which lets the four run at once without a lock. A NUL byte
    // is valid UTF-8 but makes the version binary, so isValid can be true while isText is false.
    void make() {
        isValid = isValidUTF8(bytes);
        isText = isValid && bytes.find('\0') == std::string_view::npos;
        if (isText) {
            text = conflictTextOf(bytes);
            form = std::make_shared<const ConflictEditorText>(text);
        }
    }
};

} // namespace

QString conflictTextOf(std::string_view utf8) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

std::shared_ptr<const ConflictDocumentTexts> ConflictDocumentTexts::make(const ConflictDocument& document) {
    // A missing working file counts as empty.
    std::array<Side, 4> sides{
        Side{.bytes = document.workingTree ? asBytes(*document.workingTree) : std::string_view()},
        Side{.bytes = asBytes(document.ours)}, Side{.bytes = asBytes(document.theirs)},
        Side{.bytes = asBytes(document.base)}};
    std::size_t total = 0;
    for (const Side& side : sides) {
        total += side.bytes.size();
    }
    if (total < parallelBytes) {
        for (Side& side : sides) {
            side.make();
        }
    } else {
        // One count for each submitted Side; the calling thread makes the first itself. The jobs
        // hold references to `sides` and `done` on this stack, so the wait has to come before the
        // results are read or the function returns.
        std::latch done(static_cast<std::ptrdiff_t>(sides.size() - 1));
        for (std::size_t index = 1; index < sides.size(); ++index) {
            WorkerPool::shared().submit([&side = sides[index], &done] {
                side.make();
                done.count_down();
            });
        }
        sides[0].make();
        done.wait();
    }
    auto texts = std::make_shared<ConflictDocumentTexts>();
    Side& working = sides[0];
    texts->isBinary = std::any_of(sides.begin(), sides.end(), [](const Side& side) { return !side.isText; });
    if (document.resolutionToken) {
        texts->markerSize = document.resolutionToken->conflictMarkerSize;
    }
    // Filled before the binary test: a valid UTF-8 working file with a NUL byte still has its
    // bytes here.
    if (document.workingTree && working.isValid) {
        texts->workingText = std::string(working.bytes);
    }
    if (!texts->isBinary) {
        if (document.workingTree) {
            texts->working = std::move(working.text);
            texts->workingForm = std::move(working.form);
        }
        texts->ours = std::move(sides[1].text);
        texts->oursForm = std::move(sides[1].form);
        texts->theirs = std::move(sides[2].text);
        texts->theirsForm = std::move(sides[2].form);
        texts->base = std::move(sides[3].text);
        texts->baseForm = std::move(sides[3].form);
    }
    return texts;
}

} // namespace vandrel
