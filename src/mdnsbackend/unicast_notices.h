// What the front-end says about unicast DNS, each once per run: a domain
// whose name servers do not answer, a host that does not answer on port
// 5353, an update a server refused and its reason. Operations report from
// their clients' threads; the front-end takes the texts on its own thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quorvel {

// Kept unless a notice of the same key was kept before in this run.
void ReportUnicastNotice(const std::string& key, const std::string& text);
// The notices kept since the last call, in order.
std::vector<std::string> TakeUnicastNotices();
// Runs on the reporting thread right after a notice is kept; it must not
// block. Installing an empty one removes it; the previous one is returned.
using UnicastNoticeHandler = std::function<void()>;
UnicastNoticeHandler SetUnicastNoticeHandler(UnicastNoticeHandler handler);
// For tests: forget what was said.
void ResetUnicastNotices();

}  // namespace quorvel
