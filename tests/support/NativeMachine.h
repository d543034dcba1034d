// The per-test machine's side that differs by platform (posix/NativeMachine.cpp, win32/NativeMachine.cpp, one
// chosen by the build): a fresh machine for each test and the machine put back after it. The plain file
// helpers of TestMachine.h that this system's own functions do are defined there too.
#pragma once

#include <set>
#include <string>

namespace support::native {

// A scratch directory's name for this process's counter-th test, below base.
std::string ScratchDirectory(const std::string& base, int counter);
// A fresh machine for a test whose scratch directory is scratch: on POSIX a new machine root in it; under Wine
// the prefix's own, with the driver key and the pending replacements removed.
void FreshMachine(const std::string& scratch);
// Puts the machine back after a test: under Wine the entries the test added to the driver and the temporary
// directories (those not among the names before), the driver key and the pending replacements go; on POSIX
// the machine root goes with the scratch directory.
void RestoreMachine(const std::string& driverDir, const std::set<std::string>& driverBefore,
                    const std::string& tempDir, const std::set<std::string>& tempBefore);

}  // namespace support::native
