/*
 * Keeps the measuring context of synchronous work in a per-thread chain of scopes and derives from
 * it the bindings that tie spans together. PerfContext::current() copies the context at the
 * chain's inner end; a review load or a staging action then combines it with its own operation and
 * its span's correlation, so that work begun with the result is counted under the same action. The
 * two functions at the end convert identifiers between the program's type and Qt's.
 */
#include "VandrelUI/Foundation/ReviewPerformanceMeasurement.hpp"

#include <QByteArray>
#include <algorithm>

namespace vandrel {

namespace {

// Points at a scope it does not own; the scope's destructor takes it out again.
thread_local PerfContextScope* innermostScope = nullptr;

} // namespace

PerfContext PerfContext::current() {
    return innermostScope != nullptr ? innermostScope->context_ : PerfContext{};
}

PerfContextScope::PerfContextScope(PerfContext context)
    : context_(std::move(context)), previous_(innermostScope) {
    // Runs after the initializer list has saved the old pointer in previous_, which the destructor
    // puts back. Scopes must therefore end in reverse order: with B opened inside A, ending B
    // brings back A, and ending A brings back what was there before.
    innermostScope = this;
}

PerfContextScope::~PerfContextScope() {
    innermostScope = previous_;
}

bool joinsCorrelation(const PerformanceBindings& bindings, PerformanceOperation operation) {
    return bindings.operation == operation && bindings.correlationID.has_value();
}

ReviewPerformanceMeasurement::ReviewPerformanceMeasurement(PerformanceProbe probe,
                                                           PerformanceOperation operation, QUuid generation,
                                                           const PerfContext& context)
    : probe_(std::move(probe)), generation_(generation) {
    const PerformanceBindings& outer = context.performance;
    document_ = probe_.begin(operation, PerformanceStage::inputToDocument, PerformanceCounters{},
                             !joinsCorrelation(outer, operation), outer.correlationID);
    // Must follow the document span, whose correlation it takes over.
    draw_ = probe_.begin(operation, PerformanceStage::inputToVisibleDraw, PerformanceCounters{}, false,
                         document_->correlationID());
}

PerformanceBindings ReviewPerformanceMeasurement::bindings(const PerformanceBindings& outer) const {
    return outer.withOperation(document_->operation()).withCorrelationID(document_->correlationID());
}

PerfContext stagingMeasurementContext(const std::shared_ptr<PerformanceSpan>& span,
                                      const std::optional<PerformanceProbe>& probe) {
    PerfContext context = PerfContext::current();
    if (!span || !span->isRecording()) {
        return context;
    }
    // Changes only the local copy; an installed scope keeps its values until the caller installs
    // this context or passes it on.
    context.performance = context.performance.withProbe(probe ? *probe : context.performance.probe)
                              .withOperation(PerformanceOperation::staging)
                              .withCorrelationID(span->correlationID());
    context.inputSpan = span;
    return context;
}

std::shared_ptr<PerformanceSpan> beginStagingStorePublication(const std::shared_ptr<PerformanceSpan>& span,
                                                              const std::optional<PerformanceProbe>& probe) {
    const PerfContext context = stagingMeasurementContext(span, probe);
    return PerformanceMeasurement::beginStage(context.performance, PerformanceStage::storePublication,
                                              PerformanceCounters{});
}

QUuid quuidOf(const UUID& uuid) {
    // Both directions use the RFC 4122 byte order, so a value survives the round trip whatever the
    // machine's endianness.
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(uuid.bytes.data()),
                                             static_cast<qsizetype>(uuid.bytes.size())));
}

UUID uuidOf(const QUuid& uuid) {
    UUID converted;
    const QByteArray bytes = uuid.toRfc4122();
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(converted.bytes.data()));
    return converted;
}

} // namespace vandrel
