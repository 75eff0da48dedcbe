#pragma once

// Which manifests are installed: files with fixed names in the product's
// dependency and component folders under Program Files (x86). No folder is
// enumerated; every name of the tables is tested, in table order. Nothing
// here logs or opens a manifest.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// Fill the folder cache when it is empty; true when it is filled afterwards.
// A failed query leaves it empty, so the next call asks again.
bool getDependencyFolder();
bool getComponentFolder();

// Each empties its output first, so it is empty whenever false is returned
// (the folder cannot be found). A missing manifest is not a failure.
bool getInstalledDependencyManifests(std::vector<std::wstring>& paths);
bool getInstalledComponentManifests(std::vector<std::wstring>& paths);
// The ConsumerId of each present dependency manifest.
bool getInstalledConsumers(std::set<int32_t>& consumers);
