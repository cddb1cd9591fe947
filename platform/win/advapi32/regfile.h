#pragma once

// The per-user file that holds the registry: $XDG_CONFIG_HOME/tarvolin/registry (default
// ~/.config/tarvolin/registry), mode 0600 in a folder created 0700.
//
// Every operation reads the file under a lock shared by all processes of the user (or keeps the
// copy it read last while the file is the same file, unchanged), changes its copy, and writes a
// complete new file that replaces the old one by rename. A crash therefore
// leaves the old file or the new one. A file that cannot be read or is not a complete registry
// file reads as empty and is moved aside under a "registry.corrupt-..." name for the user to
// look at; the next write starts a fresh file.

#include "platform/win/advapi32/regtree.h"

#include <functional>
#include <string>

namespace advapi32 {

// The folder of the store file, from the environment at the time of the call.
std::string registryFolder();

// Makes every missing level of path for this user alone (mode 0700); levels that exist stay as
// they are. True when path is then a folder; on failure errno says why.
bool makePrivateFolders(const std::string &path);

// Runs operation on the stored tree. The operation sets changed when it altered the tree; the
// tree is then written back, and a failed write turns the result into ERROR_CANTWRITE and
// leaves the file as it was. Since the program hears of it only through that status, stderr
// names the store and the reason of the failed step, once until a write succeeds again: a
// close's dozens of failing writes make one line. The operation may run twice and must depend
// on nothing but the tree.
//
// The lock is waited for a few seconds at most. When another process holds it longer, the call
// goes on without it: a read answers from the store as last written (every writer replaces the
// whole file, so it is complete), a change is refused with ERROR_LOCK_VIOLATION and the file is
// left as it is, and stderr says so once per process. Later calls look at the lock without
// waiting until one of them gets it.
LONG accessRegistry(const std::function<LONG(RegistryTree &tree, bool &changed)> &operation);

} // namespace advapi32
