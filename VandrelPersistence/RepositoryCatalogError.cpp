/*
 * Turns a failure case into the exception's text and into a hash value. Both visit the variant
 * with a set of lambdas joined by `Overloaded`, one for each case that needs its own treatment.
 */
#include "VandrelPersistence/RepositoryCatalogError.hpp"

#include <utility>

namespace vandrel {

namespace {

// Inherits the call operators of all its lambdas, so that `std::visit` picks one by the type of
// the case.
template <class... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

} // namespace

// The base class is built first and reads the parameter, not the member of the same name; only
// then is the parameter moved into the member.
RepositoryCatalogError::RepositoryCatalogError(Value value)
    : std::runtime_error(message(value)), value(std::move(value)) {}

std::string RepositoryCatalogError::message(const Value& value) {
    // There is no catch-all here, so a case added to the variant does not compile until it has a
    // text.
    return std::visit(
        Overloaded{
            [](const InvalidGroupName&) { return std::string(invalidGroupNameMessage); },
            [](const DuplicateGroupName& error) {
                return "A group named " + error.name + " already exists.";
            },
            [](const InvalidOrder&) { return std::string(invalidOrderMessage); },
            [](const GroupNotFound&) { return std::string(groupNotFoundMessage); },
            [](const RepositoryNotFound&) { return std::string(repositoryNotFoundMessage); },
            [](const CorruptedRemovalReceipt&) { return std::string(corruptedRemovalReceiptMessage); },
            [](const DuplicateRepositoryPath& error) {
                return "Vandrel already contains a repository at " + error.path + ".";
            },
        },
        value);
}

} // namespace vandrel

std::size_t std::hash<vandrel::RepositoryCatalogError>::operator()(
    const vandrel::RepositoryCatalogError& error) const noexcept {
    using Error = vandrel::RepositoryCatalogError;
    // Starting from the index keeps cases with equal payloads apart: for one UUID, `GroupNotFound`
    // starts from 3 and `RepositoryNotFound` from 4.
    std::size_t seed = error.value.index();
    // The generic lambda takes the cases without data. A new case with data would also land there
    // and hash by its index alone.
    const std::size_t payload = std::visit(
        vandrel::Overloaded{
            [](const Error::DuplicateGroupName& value) { return std::hash<std::string>{}(value.name); },
            [](const Error::GroupNotFound& value) { return std::hash<vandrel::UUID>{}(value.groupID); },
            [](const Error::RepositoryNotFound& value) {
                return std::hash<vandrel::UUID>{}(value.repositoryID);
            },
            [](const Error::CorruptedRemovalReceipt& value) {
                return std::hash<vandrel::UUID>{}(value.receiptID);
            },
            [](const Error::DuplicateRepositoryPath& value) { return std::hash<std::string>{}(value.path); },
            [](const auto&) { return std::size_t{0}; },
        },
        error.value);
    seed ^= payload + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}
