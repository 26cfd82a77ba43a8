// The captions of the domain box and of asking a host, in German and English.
#pragma once

#include <QString>

namespace quorvel {

struct DomainCaptions {
  QString domainLabel;
  QString domainTip;
  QString askHostButton;
  QString askHostTitle;
  QString askHostPrompt;
  QString notAnAddress;  // %1: what was typed
  QString notADomain;    // %1: what was typed
  QString findDomains;   // the setting: list the domains found on the network
  QString linkDomain;    // the link's own domain in the box
  QString viaHost;       // %1: a host's address
  QString statusIn;      // %1: the domain or host browsed, after the status
  QString revealBar;     // the services list's action that shows the domain box
};

DomainCaptions DomainCaptionsFor(bool german);

}  // namespace quorvel
