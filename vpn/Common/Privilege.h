// Questions about the current process's token.
#pragma once

// True when the process runs as SYSTEM (S-1-5-18). Failures are logged and answer false.
bool IsRunningLocalSystemAcct();

// True when the token is elevated and its elevation type is not the default
// one (a token without a linked token answers false); false before Vista.
// Failures are logged and answer false.
bool IsRunningElevatedMode();
