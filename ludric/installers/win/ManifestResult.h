#pragma once

#include <cstdint>

// Result of the manifest readers and the compatibility rules. 0 is success;
// every other code ends the operation, except noMatchingDependency, which the
// callers do not treat as a failure.
using ManifestResult = int32_t;

namespace ManifestCode {
enum : ManifestResult {
  ok = 0,
  fileNotOpened = 1,
  componentKeyMissing = 2,         // no "component" at the top level
  componentNotOneElement = 3,      // "component" does not hold exactly one element
  idMissing = 4,
  versionMissing = 5,              // also readVersion: a required key is absent
  displayNameMissing = 6,
  typeMissing = 7,
  typeInvalid = 8,                 // not the manifest's own type
  idInvalid = 9,
  versionInvalid = 10,             // also readVersion: the text is no version
  dependenciesMissing = 11,
  entryDisplayNameMissing = 12,
  entryIdMissing = 13,
  entryIdInvalid = 14,
  entryTypeMissing = 15,
  entryTypeInvalid = 16,           // not "component"
  entryConditionMissing = 17,
  conditionArchitectureMissing = 18,  // no condition element gives one
  conditionArchitectureInvalid = 19,
  conditionPlatformMissing = 20,      // no condition element gives one
  conditionPlatformInvalid = 21,
  conditionMinOsVersionInvalid = 22,
  conditionMaxOsVersionInvalid = 23,
  entryRequireMissing = 24,
  requireVersionInvalid = 25,      // also a required interface's "version"
  requiredInterfaceIdMissing = 26,
  requiredInterfaceIdInvalid = 27,
  requiredInterfaceVersionMissing = 28,
  // 29 is never produced.
  requireEmpty = 30,               // neither "version" nor "interfaces"
  jsonError = 31,                  // an exception while parsing or reading keys
  componentArchitectureMissing = 32,
  componentArchitectureInvalid = 33,
  componentPlatformMissing = 34,
  componentPlatformInvalid = 35,
  componentMinOsVersionInvalid = 36,
  componentMaxOsVersionInvalid = 37,
  componentLibVersionMissing = 38,
  componentLibVersionInvalid = 39,
  interfaceIdMissing = 40,
  interfaceIdInvalid = 41,
  interfaceMinSupportedMissing = 42,
  interfaceMinSupportedInvalid = 43,
  interfaceMaxSupportedMissing = 44,
  interfaceMaxSupportedInvalid = 45,
  requiredVersionMismatch = 46,
  interfaceNotOffered = 47,
  interfaceVersionOutOfRange = 48,
  manifestsNotListed = 49,
  // 50 is never produced.
  noMatchingDependency = 51,
  componentToolVersionMissing = 52,
  componentToolVersionInvalid = 53,
};
}  // namespace ManifestCode
