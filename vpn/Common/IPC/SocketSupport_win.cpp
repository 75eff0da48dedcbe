#include "vpn/include/SocketSupport.h"

#include "logging/ErrorNames.h"
#include "vpn/Common/IPC/SocketSupportUse.h"

#include <cstring>
#include <vector>

int CSocketSupport::stringToAddress(const char* text, unsigned char* address16) {
  if (!text || !address16) return SOCKETSUPPORT_ERROR_BAD_PARAMETER;
  CSocketSupportUse support;
  if (support.status() != 0) {
    logDebugReturnCode("CSocketSupport::stringToAddress", SOURCE_LOCATION, 'E', "CSocketSupport::startSocketSupport",
                       support.status(), nullptr, nullptr);
    return support.status();
  }

  SOCKADDR_IN6 address;
  std::memset(&address, 0, sizeof address);
  address.sin6_family = AF_INET6;
  INT length = sizeof address;

  // A narrow character never becomes more than one wide one.
  std::vector<WCHAR> wide(std::strlen(text) + 1);
  bool converted =
      MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, wide.data(), static_cast<int>(wide.size())) != 0;
  if (!converted) {
    // Without a wide text there is nothing to hand to WSAStringToAddressW.
    logDebugReturnCode("CSocketSupport::stringToAddress", SOURCE_LOCATION, 'E', "MultiByteToWideChar",
                       static_cast<int>(GetLastError()), nullptr, "failed to convert '%s' to IPv6 address", text);
  } else if (WSAStringToAddressW(wide.data(), AF_INET6, nullptr, reinterpret_cast<LPSOCKADDR>(&address), &length) ==
             SOCKET_ERROR) {
    logDebugReturnCode("CSocketSupport::stringToAddress", SOURCE_LOCATION, 'E', "::WSAStringToAddress",
                       WSAGetLastError(), nullptr, "failed to convert '%s' to IPv6 address", text);
    converted = false;
  }
  if (!converted) {
    int installed = ipv6Installed();
    if (installed != 0) {
      logDebugReturnCode("CSocketSupport::stringToAddress", SOURCE_LOCATION, 'E', "CSocketSupport::ipv6Installed",
                         installed, nullptr, nullptr);
      return installed;
    }
    return SOCKETSUPPORT_ERROR_STRING_TO_ADDRESS;
  }
  std::memcpy(address16, &address.sin6_addr, 16);
  return 0;
}

int CSocketSupport::ipv6Installed() {
  CSocketSupportUse support;
  if (support.status() != 0) {
    logDebugReturnCode("CSocketSupport::ipv6Installed", SOURCE_LOCATION, 'E', "CSocketSupport::startSocketSupport",
                       support.status(), nullptr, nullptr);
    return support.status();
  }
  SOCKET probe = WSASocketW(AF_INET6, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  if (probe == INVALID_SOCKET) return SOCKETSUPPORT_ERROR_IPV6_NOT_SUPPORTED;
  closesocket(probe);
  return 0;
}

int CSocketSupport::CloseSocket(SOCKET socket) {
  if (socket == INVALID_SOCKET) return SOCKETSUPPORT_ERROR_BAD_HANDLE;
  if (closesocket(socket) == SOCKET_ERROR) {
    logDebugReturnCode("CSocketSupport::CloseSocket", SOURCE_LOCATION, 'W', "::closesocket", WSAGetLastError(),
                       nullptr, nullptr);
    return SOCKETSUPPORT_ERROR_CLOSE_FAILURE;
  }
  return 0;
}
