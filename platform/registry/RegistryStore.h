// The registry of the posix machine: one file, <root>/registry.reg, in the text form of RegistryText.h, read
// without a lock and changed under the writers' lock (posix/Lock.h) in one step that a crash leaves done or
// undone; the changes of one run (BeginRegistryRun to EndRegistryRun) go in one step, made again on the store
// as it then stands. The format, the appended sections, the lock and the replay: README.md beside this file.
#pragma once

#include <string>

#include "Platform.h"
#include "RegistryText.h"

namespace platform::posix {

// The store's types and text form, by the names the host and the tests have used all along.
using RegistryValue = registry::Value;
using RegistryStore = registry::Store;
using registry::FormatRegistryText;
using registry::ParseRegistryText;

// Reads the machine's store. Returns 0, or 1009 for a store that cannot be parsed, or another Win32 error code.
Dword ReadRegistryStore(RegistryStore* store);
// The same reading, handing each key and value to visitor instead of keeping them, so that a reader that wants
// a few values holds no more than the longest line.
Dword VisitRegistryStore(registry::TextVisitor* visitor);

// What RegCreateKey and RegSetValueEx do to the store: make a key and the keys above it, and set one value in
// it.
struct RegistryChange {
  std::string path;  // the key, from the root's name
  bool setsValue = false;
  std::string name;
  Dword type = 0;
  std::string data;
};

// Makes change; canonical, when given, receives the key's path as the store spells it. Outside a run it is one
// read-modify-write of the store under the writers' lock, so that a crash leaves the old or the new store and
// two writers both keep their values. Within a run it is made to the run's copy of the store, read at the
// run's first change, and kept for the run's end. Returns 0 or a Win32 error code: 1009 for a store that cannot be parsed, 1018 for a value whose
// key is not in the store.
Dword MakeRegistryChange(const RegistryChange& change, std::string* canonical);

// Starts a run: until EndRegistryRun the changes are held in this process. The changes of an earlier run
// that never ended are dropped.
void BeginRegistryRun();
// Ends the run: its changes go to the store in one read-modify-write under the writers' lock, on the store as
// it stands then, so that the values another process wrote meanwhile stay. All or none: returns 0 once they
// are in the store and durable, or the Win32 error code that kept them out (33 when the lock was not had in
// time). Without a run, or without changes, 0 at once.
Dword EndRegistryRun();

}  // namespace platform::posix
