// Copying registry values from the earlier product's key to the product's key.
#pragma once

#include <windows.h>

#include <cstddef>

struct RegistryValueCopyEntry {
  HKEY root;
  const wchar_t* sourceKey;
  const wchar_t* destinationKey;
  DWORD valueType;  // rewritten by each read with the type found at the source
  const wchar_t* valueName;
  bool overwrite;  // not supported: a row asking for it fails
};

constexpr size_t kRegistryCopyEntryCount = 14;

// The values the migration carries over, walked in this order.
extern RegistryValueCopyEntry RegistryCopyEntries[kRegistryCopyEntryCount];

// Copies one value unless the destination already holds it. Every outcome is a
// non-zero Win32 code, success included: 2 for a value created (the code of
// the destination probe), 183 for one that was already there.
int copyRegistryValue(RegistryValueCopyEntry& entry);
