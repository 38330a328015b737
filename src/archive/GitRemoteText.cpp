// --git-push REMOTE as the run shows it: a URL may carry a password or
// token (https://user:token@host/...), and whatever names the remote goes to
// the terminal, cron's mail and the reports.
#include "archive/GitArchive.h"

namespace tarnwick::archive {

std::string GitArchive::ShownRemote(const std::string& remote) {
  const std::size_t scheme = remote.find("://");
  if (scheme == std::string::npos) return remote;  // a path, or scp-like user@host:path
  const std::size_t start = scheme + 3;
  const std::size_t end = remote.find_first_of("/?#", start);
  const std::size_t at = remote.rfind('@', end == std::string::npos ? remote.size() : end);
  if (at == std::string::npos || at < start) return remote;
  const std::size_t colon = remote.find(':', start);
  if (colon == std::string::npos || colon > at) return remote;
  return remote.substr(0, colon + 1) + "***" + remote.substr(at);
}

std::string GitArchive::WithShownRemote(std::string text, const std::string& remote) {
  const std::string shown = ShownRemote(remote);
  if (shown == remote) return text;
  for (std::size_t at = text.find(remote); at != std::string::npos; at = text.find(remote, at + shown.size()))
    text.replace(at, remote.size(), shown);
  return text;
}

}  // namespace tarnwick::archive
