/*
 * Turns the records of a skip or abort into JSON text and back. The jsonFields tables pair keys
 * with members, and the JSONForm instantiations built on them serve the encoded and decoded
 * methods. Decoding answers bad input with nothing instead of an exception. The kind words do not
 * map evenly: kindText can write "other", which kind does not read back.
 */
#include "RepositoryEngine/Recovery/OperationResetRecord.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <exception>

namespace vandrel {

// The keys are part of the stored form: a member can be renamed freely, but a changed key no
// longer matches records already written.
constexpr auto OperationResetWorkingEntry::jsonFields() {
    return std::tuple{jsonField("kind", &OperationResetWorkingEntry::kind),
                      jsonField("permissions", &OperationResetWorkingEntry::permissions),
                      jsonField("component", &OperationResetWorkingEntry::component),
                      jsonField("checksum", &OperationResetWorkingEntry::checksum)};
}

constexpr auto OperationResetPath::jsonFields() {
    return std::tuple{jsonField("path", &OperationResetPath::path),
                      jsonField("index", &OperationResetPath::index),
                      jsonField("intentToAdd", &OperationResetPath::intentToAdd),
                      jsonField("working", &OperationResetPath::working),
                      jsonField("submoduleHEAD", &OperationResetPath::submoduleHEAD)};
}

constexpr auto OperationResetRecord::jsonFields() {
    return std::tuple{jsonField("tree", &OperationResetRecord::tree),
                      jsonField("paths", &OperationResetRecord::paths)};
}

constexpr auto OperationResetLeftPath::jsonFields() {
    return std::tuple{jsonField("path", &OperationResetLeftPath::path),
                      jsonField("working", &OperationResetLeftPath::working)};
}

constexpr auto OperationResetLeftRecord::jsonFields() {
    return std::tuple{jsonField("paths", &OperationResetLeftRecord::paths)};
}

// These must follow the tables above: jsonFields has a deduced return type and cannot be used
// before its body. The header declares the same instantiations extern, so other files link to
// these.
template struct JSONForm<OperationResetWorkingEntry>;
template struct JSONForm<OperationResetPath>;
template struct JSONForm<OperationResetRecord>;
template struct JSONForm<OperationResetLeftPath>;
template struct JSONForm<OperationResetLeftRecord>;

std::string OperationResetRecord::encoded() const {
    return encodeJSONText(*this);
}

std::optional<OperationResetRecord> OperationResetRecord::decoded(std::string_view bytes) {
    try {
        OperationResetRecord record = decodeJSONText<OperationResetRecord>(bytes);
        for (const OperationResetPath& path : record.paths) {
            // A path without a working entry passes. One unknown kind, "other" included, rejects
            // the whole record, not just its path.
            if (path.working && !kind(path.working->kind)) {
                return std::nullopt;
            }
        }
        return record;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string OperationResetRecord::kindText(WorkingEntry::Kind kind) {
    switch (kind) {
    case WorkingEntry::Kind::absent:
        return "absent";
    case WorkingEntry::Kind::file:
        return "file";
    case WorkingEntry::Kind::link:
        return "link";
    case WorkingEntry::Kind::other:
        break;
    }
    // Also reached by a kind the switch does not list.
    return "other";
}

std::optional<WorkingEntry::Kind> OperationResetRecord::kind(std::string_view text) {
    if (text == "absent") {
        return WorkingEntry::Kind::absent;
    }
    if (text == "file") {
        return WorkingEntry::Kind::file;
    }
    if (text == "link") {
        return WorkingEntry::Kind::link;
    }
    return std::nullopt;
}

// Only the kind carries meaning: a file with mode 0644 is recorded as "file" with permissions 0
// and empty texts, so the other members must not be compared with the disk.
OperationResetWorkingEntry OperationResetLeftRecord::standing(const WorkingEntry& entry) {
    return OperationResetWorkingEntry{.kind = OperationResetRecord::kindText(entry.kind),
                                      .permissions = 0,
                                      .component = {},
                                      .checksum = {}};
}

std::string OperationResetLeftRecord::encoded() const {
    return encodeJSONText(*this);
}

// Kinds are not checked here, since `standing` may have written "other", which
// OperationResetRecord::kind refuses.
std::optional<OperationResetLeftRecord> OperationResetLeftRecord::decoded(std::string_view bytes) {
    try {
        return decodeJSONText<OperationResetLeftRecord>(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace vandrel
