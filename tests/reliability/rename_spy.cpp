/*
 * Hooks renameat through the linker's wrap option: the wrapper calls the test's BeforeRename, when
 * one is set, with the source folder and name, then does the real rename.
 */
#include "tests/reliability/rename_spy.h"

#include <stdio.h>

namespace morvane::reliability {

std::function<void(int folder, const char* name)> BeforeRename;

}  // namespace morvane::reliability

extern "C" int __real_renameat(int oldFolder, const char* oldName, int newFolder,
                               const char* newName);

extern "C" int __wrap_renameat(int oldFolder, const char* oldName, int newFolder,
                               const char* newName) {
  if (morvane::reliability::BeforeRename)
    morvane::reliability::BeforeRename(oldFolder, oldName);
  return __real_renameat(oldFolder, oldName, newFolder, newName);
}
