// Checks of the operating system the library runs on. They keep no state and
// report a failing or missing system call as false, without logging.
#pragma once

// True on a machine whose native processor is ARM64, also for an x86 or x64
// process emulated there.
bool IsNativeArm64Machine();

// True unless the system has no WOW64 folder (a 32-bit system).
bool Is64BitOperatingSystem();

// True on version 6.0 (service pack 0) or later.
bool IsVistaOrLater();
