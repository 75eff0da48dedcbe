// Windows Sockets: overlapped and plain transfers, their completion and
// cancellation. Overlapped transfers try the real socket at once; what
// cannot finish stays pending and progresses in every shim wait and socket
// call, completing by filling its OVERLAPPED and setting its event.
// Cancelled operations complete with 995 at the next progress point, so an
// OVERLAPPED freed too early shows.
#include "shim.h"

#include "winsockstate.h"

#include "testctl.h"
#include "waits.h"

#include <algorithm>
#include <cstring>

using namespace shim::sockets;

namespace {

// The transfer limit armed for this call of `function`, if any.
size_t transferLimit(const char* function) {
  auto plan = winsock.shortTransfers.find(function);
  if (plan == winsock.shortTransfers.end()) return SIZE_MAX;
  auto it = plan->second.find(testctl::callCount(function));
  if (it == plan->second.end()) return SIZE_MAX;
  size_t limit = it->second;
  plan->second.erase(it);
  return limit;
}

void complete(PendingOp& op, DWORD error) {
  // The WSA error itself stands in Internal; only "pending or not" is read.
  testctl::completeOverlapped(op.overlapped, error, op.done);
}

// One attempt; true when the operation is finished (completed or failed).
bool attempt(SocketEntry& entry, PendingOp& op) {
  if (op.cancelled) {
    complete(op, WSA_OPERATION_ABORTED);
    return true;
  }
  int error = 0;
  if (!op.send) {
    size_t want = std::min<size_t>(op.length, op.limit);
    long got = shim::host::receive(entry.fd, op.buffer, want, true, op.from, op.fromLength, error);
    if (got < 0 && error == WSAEWOULDBLOCK) return false;
    if (got < 0) {
      complete(op, static_cast<DWORD>(error));
      return true;
    }
    op.done = static_cast<ULONG>(got);
    toAlias(op.from, op.fromLength ? *op.fromLength : 0);
    complete(op, 0);
    return true;
  }
  bool datagram = entry.type == SOCK_DGRAM;
  while (op.done < op.length) {
    size_t want = std::min<size_t>(op.length - op.done, op.limit - std::min<size_t>(op.limit, op.done));
    if (want == 0) break;
    long sent = shim::host::sendTo(entry.fd, op.buffer + op.done, want, true, op.toLength ? &op.to : nullptr,
                                   op.toLength, error);
    if (sent < 0 && error == WSAEWOULDBLOCK) return false;
    if (sent < 0) {
      complete(op, static_cast<DWORD>(error));
      return true;
    }
    op.done += static_cast<ULONG>(sent);
    if (datagram) break;
  }
  complete(op, 0);
  return true;
}

}  // namespace

namespace shim::sockets {

// Moves everything that can move now; returns what a blocked wait must watch.
std::vector<shim::host::Watch> progress() {
  for (PendingOp& op : winsock.orphans) complete(op, WSA_OPERATION_ABORTED);
  winsock.orphans.clear();
  std::vector<shim::host::Watch> watches;
  for (auto& [socket, entry] : winsock.sockets) {
    // Reads and writes complete in the order they were posted, each direction on its own.
    for (bool send : {false, true}) {
      for (auto it = entry.ops.begin(); it != entry.ops.end();) {
        if (it->send != send) {
          ++it;
          continue;
        }
        if (!attempt(entry, *it)) {
          watches.push_back({entry.fd, !send, send});
          break;
        }
        it = entry.ops.erase(it);
      }
    }
    if ((entry.selectedMask & FD_CONNECT) && entry.connect == ConnectState::Pending && !entry.stalled) {
      bool ended = entry.connectError >= 0 || shim::host::ready({{entry.fd, false, true}})[0];
      if (ended) {
        entry.errors[FD_CONNECT_BIT] = entry.connectError >= 0 ? entry.connectError : shim::host::pendingError(entry.fd);
        entry.connect = ConnectState::Done;
        entry.recorded |= FD_CONNECT;
        shim::signalObject(entry.selectedEvent);
      } else {
        watches.push_back({entry.fd, false, true});
      }
    }
    if ((entry.selectedMask & FD_ACCEPT) && entry.listening && entry.acceptArmed) {
      if (shim::host::ready({{entry.fd, true, false}})[0]) {
        entry.acceptArmed = false;
        entry.recorded |= FD_ACCEPT;
        entry.errors[FD_ACCEPT_BIT] = 0;
        shim::signalObject(entry.selectedEvent);
      } else {
        watches.push_back({entry.fd, true, false});
      }
    }
  }
  return watches;
}

}  // namespace shim::sockets

namespace {

// Shared by the four transfer calls.
int transfer(const char* function, SOCKET socket, LPWSABUF buffers, DWORD count, LPDWORD transferred, bool send,
             const SOCKADDR* to, int toLength, SOCKADDR* from, LPINT fromLength, LPWSAOVERLAPPED overlapped) {
  if (auto error = shim::fault(function)) return fail(static_cast<int>(*error));
  std::lock_guard<std::mutex> hold(guard);
  if (winsock.starts == 0) return fail(WSANOTINITIALISED);
  SocketEntry* entry = entryOf(socket);
  if (!entry) return fail(WSAENOTSOCK);
  // This project passes one buffer; more would need gathering.
  if (!buffers || count != 1) return fail(WSAEINVAL);
  size_t limit = transferLimit(function);
  progress();
  if (!overlapped) {
    int error = 0;
    size_t want = std::min<size_t>(buffers[0].len, limit);
    long moved;
    if (send) {
      SOCKADDR_STORAGE real = toReal(to, toLength);
      moved = shim::host::sendTo(entry->fd, buffers[0].buf, want, entry->nonBlocking, to ? &real : nullptr, toLength,
                                 error);
    } else {
      moved = shim::host::receive(entry->fd, buffers[0].buf, want, entry->nonBlocking, from, fromLength, error);
      if (moved >= 0) toAlias(from, fromLength ? *fromLength : 0);
    }
    if (moved < 0) return fail(error);
    if (transferred) *transferred = static_cast<DWORD>(moved);
    return 0;
  }
  PendingOp op{};
  op.overlapped = overlapped;
  op.send = send;
  op.buffer = buffers[0].buf;
  op.length = buffers[0].len;
  op.limit = limit;
  if (to) {
    op.to = toReal(to, toLength);
    op.toLength = toLength;
  }
  op.from = from;
  op.fromLength = fromLength;
  overlapped->Internal = STATUS_PENDING;
  overlapped->InternalHigh = 0;
  // A transfer behind others of its direction waits its turn.
  bool queued = std::any_of(entry->ops.begin(), entry->ops.end(), [&](const PendingOp& o) { return o.send == send; });
  if (!queued && attempt(*entry, op)) {
    if (overlapped->Internal != 0) {
      // A failed post reports through its result only.
      DWORD error = static_cast<DWORD>(overlapped->Internal);
      shim::resetObject(overlapped->hEvent);
      return fail(static_cast<int>(error));
    }
    if (transferred) *transferred = op.done;
    return 0;
  }
  entry->ops.push_back(op);
  return fail(WSA_IO_PENDING);
}

}  // namespace

extern "C" int WSAAPI WSARecv(SOCKET socket, LPWSABUF buffers, DWORD count, LPDWORD received, LPDWORD flags,
                              LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE) {
  if (flags) *flags = 0;
  return transfer("WSARecv", socket, buffers, count, received, false, nullptr, 0, nullptr, nullptr, overlapped);
}

extern "C" int WSAAPI WSASend(SOCKET socket, LPWSABUF buffers, DWORD count, LPDWORD sent, DWORD,
                              LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE) {
  return transfer("WSASend", socket, buffers, count, sent, true, nullptr, 0, nullptr, nullptr, overlapped);
}

extern "C" int WSAAPI WSARecvFrom(SOCKET socket, LPWSABUF buffers, DWORD count, LPDWORD received, LPDWORD flags,
                                  struct sockaddr* from, LPINT fromLength, LPWSAOVERLAPPED overlapped,
                                  LPWSAOVERLAPPED_COMPLETION_ROUTINE) {
  if (flags) *flags = 0;
  return transfer("WSARecvFrom", socket, buffers, count, received, false, nullptr, 0, from, fromLength, overlapped);
}

extern "C" int WSAAPI WSASendTo(SOCKET socket, LPWSABUF buffers, DWORD count, LPDWORD sent, DWORD,
                                const struct sockaddr* to, int toLength, LPWSAOVERLAPPED overlapped,
                                LPWSAOVERLAPPED_COMPLETION_ROUTINE) {
  return transfer("WSASendTo", socket, buffers, count, sent, true, to, toLength, nullptr, nullptr, overlapped);
}

extern "C" BOOL WSAAPI WSAGetOverlappedResult(SOCKET socket, LPWSAOVERLAPPED overlapped, LPDWORD transferred,
                                              BOOL wait, LPDWORD flags) {
  if (auto error = shim::fault("WSAGetOverlappedResult")) {
    fail(static_cast<int>(*error));
    return FALSE;
  }
  if (!overlapped || !transferred) {
    fail(WSAEFAULT);
    return FALSE;
  }
  for (;;) {
    std::vector<shim::host::Watch> watches;
    {
      std::lock_guard<std::mutex> hold(guard);
      // A closed socket's cancelled operations still complete here.
      if (!entryOf(socket) && winsock.orphans.empty() && overlapped->Internal == STATUS_PENDING) {
        fail(WSAENOTSOCK);
        return FALSE;
      }
      watches = progress();
    }
    if (overlapped->Internal != STATUS_PENDING) break;
    if (!wait) {
      fail(WSA_IO_INCOMPLETE);
      return FALSE;
    }
    shim::host::block(watches);
  }
  if (flags) *flags = 0;
  *transferred = static_cast<DWORD>(overlapped->InternalHigh);
  if (overlapped->Internal != 0) {
    fail(static_cast<int>(overlapped->Internal));
    return FALSE;
  }
  return TRUE;
}

namespace {

// Marks the socket's pending operations cancelled: all of them, or the one
// of `only`. Finding none fails only where the call documents it.
BOOL cancelOperations(const char* function, HANDLE file, LPOVERLAPPED only, bool noneFails) {
  if (auto error = shim::fault(function)) {
    SetLastError(*error);
    return FALSE;
  }
  std::lock_guard<std::mutex> hold(guard);
  SocketEntry* entry = entryOf(reinterpret_cast<SOCKET>(file));
  if (!entry) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  bool found = false;
  for (PendingOp& op : entry->ops) {
    if (only && op.overlapped != only) continue;
    op.cancelled = true;
    found = true;
  }
  if (!found && noneFails) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

extern "C" BOOL WINAPI CancelIo(HANDLE file) { return cancelOperations("CancelIo", file, nullptr, false); }

extern "C" BOOL WINAPI CancelIoEx(HANDLE file, LPOVERLAPPED overlapped) {
  return cancelOperations("CancelIoEx", file, overlapped, true);
}

namespace shim {

std::vector<host::Watch> progressSockets() {
  std::lock_guard<std::mutex> hold(guard);
  return progress();
}

}  // namespace shim

namespace testctl {

void armShortTransfer(const std::string& function, unsigned nth, size_t bytes) {
  std::lock_guard<std::mutex> hold(guard);
  winsock.shortTransfers[function][testctl::callCount(function) + nth] = bytes;
}

size_t pendingOperations() {
  std::lock_guard<std::mutex> hold(guard);
  size_t count = winsock.orphans.size();
  for (const auto& [socket, entry] : winsock.sockets) count += entry.ops.size();
  return count;
}

}  // namespace testctl
