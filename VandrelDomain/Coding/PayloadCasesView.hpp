#pragma once

// A variant held elsewhere (such as behind a shared pointer) seen by the coder as an enumeration with
// payloads, so that the coding of a large variant can be compiled in units of its own.

namespace vandrel {

template <class Variant>
struct PayloadCasesView {
    using Value = Variant;
    const Value& value;
};

template <class Variant>
struct DecodedPayloadCases {
    using Value = Variant;
    Value value;
};

} // namespace vandrel
