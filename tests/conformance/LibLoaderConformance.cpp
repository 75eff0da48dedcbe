// Loading message DLLs as data files and looking up kernel32 exports.
#include "Conformance.h"

#include <gtest/gtest.h>

TEST(LibLoaderConformance, MessageDllsLoadAsDataFilesAndFreeOnce) {
  for (const wchar_t* name : {L"wininet.dll", L"winhttp.dll"}) {
    HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << GetLastError();
    EXPECT_TRUE(FreeLibrary(module));
  }
}

// The error is 126 on Windows and 2 under Wine; the code only relies on the failure.
TEST(LibLoaderConformance, MissingModuleFails) {
  SetLastError(0);
  EXPECT_EQ(LoadLibraryExW(L"no_such_module_7f3a.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
  EXPECT_NE(GetLastError(), 0u);
}

TEST(LibLoaderConformance, Kernel32IsLoadedAndAnswersForItsExports) {
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  ASSERT_NE(kernel32, nullptr);
  EXPECT_NE(GetProcAddress(kernel32, "GetSystemWow64DirectoryW"), nullptr);
  EXPECT_NE(GetProcAddress(kernel32, "IsWow64Process2"), nullptr);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(kernel32, "NoSuchExport7f3a"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
}

TEST(LibLoaderConformance, ModulesAreFoundByNameWithOrWithoutTheirExtension) {
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  EXPECT_EQ(GetModuleHandleW(L"KERNEL32"), kernel32);
  HMODULE qwave = LoadLibraryW(L"qwave.dll");
  ASSERT_NE(qwave, nullptr) << GetLastError();
  EXPECT_EQ(GetModuleHandleW(L"qwave.dll"), qwave) << "a module loaded as code has a name";
  EXPECT_NE(GetProcAddress(qwave, "QOSCreateHandle"), nullptr);
  EXPECT_TRUE(FreeLibrary(qwave));
}

TEST(LibLoaderConformance, AModuleLoadedAsADataFileHasNoExports) {
  HMODULE data = LoadLibraryExW(L"qwave.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(data, nullptr) << GetLastError();
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(data, "QOSCreateHandle"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(data));
}
