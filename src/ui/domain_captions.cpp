/*
 * Builds the whole set of domain box texts anew on each call, in German or in English.
 */
#include "ui/domain_captions.h"

namespace quorvel {

DomainCaptions DomainCaptionsFor(bool german) {
  if (german) {
    // Values reach the fields of DomainCaptions by position, so this list and the English one must
    // both keep the struct's order. Every field is a QString, so two swapped entries would still
    // compile and show up only on screen. In Qt captions the & marks the mnemonic letter, D in
    // both languages.
    return {QStringLiteral("&Domäne:"),
            QStringLiteral("Wo gesucht wird: \"local\" ist das eigene Netz, jede andere Domäne wird bei den "
                           "Namensservern erfragt. Eine Domäne eintippen und Enter drücken, um sie zu behalten."),
            QStringLiteral("Host fragen..."),
            QStringLiteral("Einen Host fragen"),
            QStringLiteral("Die Adresse eines Hosts hinter einem Router; er wird an seinem Port 5353 gefragt:"),
            QStringLiteral("Keine IP-Adresse: %1"),
            QStringLiteral("Kein Domänenname: %1"),
            QStringLiteral("Domänen im Netz suchen"),
            QStringLiteral("local"),
            QStringLiteral("über %1"),
            QStringLiteral("in %1"),
            QStringLiteral("Andere Domäne oder Host...")};
  }
  // A translation has to keep the %1 wherever the struct notes one, since that is where the typed
  // text, address or domain goes.
  return {QStringLiteral("&Domain:"),
          QStringLiteral("Where to browse: \"local\" is this network, any other domain is asked of the name "
                         "servers. Type a domain and press Enter to keep it."),
          QStringLiteral("Ask a host..."),
          QStringLiteral("Ask a host"),
          QStringLiteral("The address of a host beyond a router; it is asked on its port 5353:"),
          QStringLiteral("Not an IP address: %1"),
          QStringLiteral("Not a domain name: %1"),
          QStringLiteral("Find domains on the network"),
          QStringLiteral("local"),
          QStringLiteral("via %1"),
          QStringLiteral("in %1"),
          QStringLiteral("Other domain or host...")};
}

}  // namespace quorvel
