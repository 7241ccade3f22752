#pragma once

#include "VandrelDomain/Runtime/VandrelRepositoryAdmission.hpp"
#include "VandrelPersistence/VandrelRuntimeBootstrap.hpp"

#include <vector>

namespace vandrel {

class ModelContext;

// Fills the library of a new isolated session from its seed entries through the ordinary catalog
// operations, so seeded data looks like the user's own. Never fails and reports nothing: an entry the
// admission refuses before anything is added leaves the library empty; a refusal later stops after
// the entries already added; a group, alias, move or flag that fails is skipped for that entry only.
void seedQALibrary(const std::vector<VandrelQALibrarySeedEntry>& entries, ModelContext& modelContext,
                   const VandrelRepositoryAdmission& admission);

} // namespace vandrel
