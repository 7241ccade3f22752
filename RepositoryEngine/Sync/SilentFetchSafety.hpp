#pragma once

#include "VandrelDomain/Backend/GitConfigurationEntry.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// The rules that decide, from the effective configuration and the URL Git reports, whether a remote can
// be fetched with nobody watching: no prompt, no helper or command the user configured (other than the
// credential stores known to stay silent), no custom transport or proxy of the remote's own, only the
// remote's own branch mappings, and exactly the URL that was verified. Every refusal is an
// AutomaticFetchUnavailable whose reason names the next step. Pure: nothing here runs Git or touches a
// file.
//
// Configuration keys are matched as Git lists them (section and variable lower-cased, the subsection as
// written); each rule says whether it compares a key exactly or lower-cased first. The entries may end
// with the variables of Git's environment that its HTTP connections read (AutomaticFetchEnvironment).
struct SilentFetchSafety {
    SilentFetchSafety() = delete;

    static constexpr std::string_view commandSettingReason =
        "Custom SSH or proxy commands require manual Fetch so automatic fetch can remain silent.";
    static constexpr std::string_view customTransportReason =
        "This remote's custom transport settings require manual Fetch.";
    static constexpr std::string_view proxyPolicyReason = "This remote's proxy policy requires manual Fetch.";
    static constexpr std::string_view partialCloneReason =
        "This remote's partial-clone, server-option or negotiation policy requires manual Fetch.";
    static constexpr std::string_view credentialHelperReason =
        "This credential helper cannot guarantee silent automatic fetch. Use manual Fetch to authenticate.";
    static constexpr std::string_view tagPolicyReason =
        "This remote's tag-fetch policy requires manual Fetch. Automatic fetch never expands branch "
        "mappings to all tags.";
    static constexpr std::string_view fetchURLReason =
        "Automatic fetch requires one supported fetch URL and a verified Git directory. Use Fetch to review "
        "this remote.";
    static constexpr std::string_view remoteAliasReason =
        "The fetch URL is also a remote alias. Review this ambiguous configuration before enabling automatic "
        "fetch.";
    static constexpr std::string_view redirectPolicyReason =
        "This remote's redirect policy requires manual Fetch. Automatic fetch never follows a redirect.";
    static constexpr std::string_view rewrittenAgainReason =
        "The resolved fetch URL would be rewritten again. Use Fetch to review the remote configuration.";

    // The settings that run a command or a transport of the user's choosing, the partial-clone and
    // negotiation policies, and the general credential helper, entry by entry in configuration order. An
    // empty list passes. A helper for one URL pattern is judged with the endpoint (validateEndpoint).
    static void validateConfiguration(std::span<const GitConfigurationEntry> entries,
                                      const GitRemoteName& remote);

    // Every value of "remote.<r>.fetch", in configuration order.
    static std::vector<std::string> fetchRefspecs(std::span<const GitConfigurationEntry> entries,
                                                  const GitRemoteName& remote);
    // The value of the last "remote.<r>.tagopt", empty when there is none.
    static std::string tagOption(std::span<const GitConfigurationEntry> entries, const GitRemoteName& remote);
    // The refspecs must be branch mappings into the remote's tracking references, and the tag option
    // either unset or "--no-tags".
    static void validateMappingsAndTags(std::span<const std::string> refspecs, std::string_view tagOption,
                                        const GitRemoteName& remote);

    // The URL as Git will be handed it: a URL with a scheme and the short host:path form as they stand,
    // anything else as a local path resolved against the working tree and standardized.
    static std::string normalizedEndpoint(std::string_view url, const FileURL& workingTreeURL);
    // The endpoint must be a supported transport, no remote's name, and not be rewritten again by an
    // "insteadOf" rule when Git is handed it. A credential helper for a URL pattern is judged as the
    // general one where Git could consult it for a URL it asks the helpers about: over HTTP the
    // endpoint's, each proxy's that may be in force (from the configuration or the environment, with a
    // user or without) and a client certificate's once one may be password-protected; for a pattern
    // whose scheme and host do not differ from that URL's once both are read and normalised as Git does
    // (the authority ends at "/", "?" or "#"; letter case, percent-encoding, trailing dots). A host that
    // cannot be told apart, a wildcard among others, may be any. A helper for another host, or any
    // helper for a local, SSH or Git-protocol endpoint, is never run by the fetch, which follows no
    // redirect to another host; a redirect setting for a URL pattern that may apply, other than false,
    // is refused (redirectPolicyReason).
    static void validateEndpoint(std::string_view endpoint, std::span<const GitConfigurationEntry> entries);
};

} // namespace vandrel
