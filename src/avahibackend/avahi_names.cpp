#include "avahibackend/avahi_names.h"

#include "dnswire/dns_name.h"

namespace quorvel::avahi {

std::string ServiceInstanceName(std::string_view name, std::string_view type, std::string_view domain) {
  std::string label;
  // A name too long for a label goes as it is: the daemon refuses it.
  if (!dns_name::LabelToText(name, label)) label.assign(name);
  return label + "." + dns_name::WithDot(type) + dns_name::WithDot(domain);
}

}  // namespace quorvel::avahi
