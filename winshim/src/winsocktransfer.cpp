// Windows Sockets: overlapped and plain transfers, their completion and
// cancellation. Overlapped transfers try the real socket at once; what
// cannot finish stays pending and progresses in every shim wait and socket
// call, completing by filling its OVERLAPPED and setting its event.
// A cancelled operation ends as the documentation allows it to: not inside
// CancelIo or CancelIoEx but at the next wait, or at the second poll after
// the cancel, with 995, its receive buffer written over. So a caller that
// frees or reuses a buffer or OVERLAPPED before it has waited one out shows.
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

// What a cancelled receive leaves in its buffer is not defined.
constexpr unsigned char kCancelledFill = 0xCD;

// Ends the cancelled operations of `ops` that end at this progress point.
void endCancelled(std::deque<PendingOp>& ops, bool waiting) {
  for (auto it = ops.begin(); it != ops.end();) {
    if (!it->cancelled || (!waiting && ++it->pollsSinceCancel < 2)) {
      ++it;
      continue;
    }
    if (!it->send) std::memset(it->buffer, kCancelledFill, it->length);
    complete(*it, WSA_OPERATION_ABORTED);
    it = ops.erase(it);
  }
}

// One attempt; true when the operation is finished (completed or failed).
bool attempt(SocketEntry& entry, PendingOp& op) {
  int error = 0;
  if (!op.send) {
    size_t want = std::min<size_t>(op.length, op.limit);
    long got = shim::host::receive(entry.fd, op.buffer, want, op.mode, op.from, op.fromLength, error);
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
    long sent = shim::host::sendTo(entry.fd, op.buffer + op.done, want, op.mode, op.toLength ? &op.to : nullptr,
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

std::vector<shim::host::Watch> progress(bool waiting) {
  endCancelled(winsock.orphans, waiting);
  std::vector<shim::host::Watch> watches;
  for (auto& [socket, entry] : winsock.sockets) {
    endCancelled(entry.ops, waiting);
    // Reads and writes complete in the order they were posted, each direction
    // on its own; a cancelled one holds up none behind it.
    for (bool send : {false, true}) {
      for (auto it = entry.ops.begin(); it != entry.ops.end();) {
        if (it->send != send || it->cancelled) {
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

// One call of the four transfer calls, with the arguments of its own.
struct Transfer {
  const char* function;
  SOCKET socket;
  LPWSABUF buffers;
  DWORD count;
  LPDWORD transferred;
  bool send;
  LPDWORD receiveFlags;  // in/out, of a receive
  DWORD sendFlags;
  const SOCKADDR* to;
  int toLength;
  SOCKADDR* from;
  LPINT fromLength;
  LPWSAOVERLAPPED overlapped;
  LPWSAOVERLAPPED_COMPLETION_ROUTINE routine;
};

// The flags of a call as the transfer goes, or the call's refusal.
int readFlags(const Transfer& call, const SocketEntry& entry, shim::host::TransferMode& mode) {
  if (!call.send) {
    if (!call.receiveFlags) return WSAEFAULT;
    shim::requireOnly(call.function, "lpFlags", *call.receiveFlags, MSG_PEEK);
    mode.peek = (*call.receiveFlags & MSG_PEEK) != 0;
    return 0;
  }
  shim::requireOnly(call.function, "dwFlags", call.sendFlags, MSG_OOB | MSG_PARTIAL);
  // Neither TCP nor UDP sends part of a message; urgent data is a stream's.
  if (call.sendFlags & MSG_PARTIAL) return WSAEOPNOTSUPP;
  if ((call.sendFlags & MSG_OOB) && entry.type != SOCK_STREAM) return WSAEOPNOTSUPP;
  mode.urgent = (call.sendFlags & MSG_OOB) != 0;
  return 0;
}

// The refusals of the call, as Windows makes them, or 0.
int refusal(const Transfer& call, const SocketEntry& entry, LPWSAOVERLAPPED overlapped) {
  if (!call.buffers) return WSAEFAULT;
  if (!overlapped && !call.transferred) return WSAEFAULT;
  // The addresses count for a datagram socket only; a stream ignores them.
  if (entry.type != SOCK_DGRAM) return 0;
  if (call.from && (!call.fromLength || *call.fromLength < addressLength(entry))) return WSAEFAULT;
  if (call.to && call.toLength < addressLength(entry)) return WSAEFAULT;
  return 0;
}

int transfer(const Transfer& call) {
  if (auto error = shim::fault(call.function)) return fail(static_cast<int>(*error));
  std::lock_guard<std::mutex> hold(guard);
  if (winsock.starts == 0) return fail(WSANOTINITIALISED);
  SocketEntry* entry = entryOf(call.socket);
  if (!entry) return fail(WSAENOTSOCK);
  if (call.routine)
    shim::unmodelled(call.function, "lpCompletionRoutine", reinterpret_cast<uintptr_t>(call.routine));
  if (call.buffers && call.count != 1) shim::unmodelled(call.function, "dwBufferCount", call.count);
  // A socket made without WSA_FLAG_OVERLAPPED ignores the OVERLAPPED.
  LPWSAOVERLAPPED overlapped = entry->overlappedIo ? call.overlapped : nullptr;
  shim::host::TransferMode mode;
  int error = refusal(call, *entry, overlapped);
  if (!error) error = readFlags(call, *entry, mode);
  if (error) return fail(error);
  LPWSABUF buffers = call.buffers;
  size_t limit = transferLimit(call.function);
  progress(false);
  if (!overlapped) {
    mode.dontWait = entry->nonBlocking;
    size_t want = std::min<size_t>(buffers[0].len, limit);
    long moved;
    if (call.send) {
      SOCKADDR_STORAGE real = toReal(call.to, call.toLength);
      moved = shim::host::sendTo(entry->fd, buffers[0].buf, want, mode, call.to ? &real : nullptr, call.toLength,
                                 error);
    } else {
      moved = shim::host::receive(entry->fd, buffers[0].buf, want, mode, call.from, call.fromLength, error);
      if (moved >= 0) toAlias(call.from, call.fromLength ? *call.fromLength : 0);
    }
    if (moved < 0) return fail(error);
    *call.transferred = static_cast<DWORD>(moved);
    return 0;
  }
  PendingOp op{};
  op.overlapped = overlapped;
  op.send = call.send;
  op.mode = mode;
  op.mode.dontWait = true;
  op.buffer = buffers[0].buf;
  op.length = buffers[0].len;
  op.limit = limit;
  if (call.to) {
    op.to = toReal(call.to, call.toLength);
    op.toLength = call.toLength;
  }
  op.from = call.from;
  op.fromLength = call.fromLength;
  overlapped->Internal = STATUS_PENDING;
  overlapped->InternalHigh = 0;
  // A transfer behind others of its direction waits its turn.
  bool queued = std::any_of(entry->ops.begin(), entry->ops.end(),
                            [&](const PendingOp& o) { return o.send == call.send && !o.cancelled; });
  if (!queued && attempt(*entry, op)) {
    if (overlapped->Internal != 0) {
      // A failed post reports through its result only.
      DWORD failure = static_cast<DWORD>(overlapped->Internal);
      shim::resetObject(overlapped->hEvent);
      return fail(static_cast<int>(failure));
    }
    if (call.transferred) *call.transferred = op.done;
    return 0;
  }
  entry->ops.push_back(op);
  return fail(WSA_IO_PENDING);
}

}  // namespace

extern "C" int WSAAPI WSARecv(SOCKET socket, LPWSABUF buffers, DWORD count, LPDWORD received, LPDWORD flags,
                              LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine) {
  return transfer({"WSARecv", socket, buffers, count, received, false, flags, 0, nullptr, 0, nullptr, nullptr,
                   overlapped, routine});
}

extern "C" int WSAAPI WSASend(SOCKET socket, LPWSABUF buffers, DWORD count, LPDWORD sent, DWORD flags,
                              LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine) {
  return transfer({"WSASend", socket, buffers, count, sent, true, nullptr, flags, nullptr, 0, nullptr, nullptr,
                   overlapped, routine});
}

extern "C" int WSAAPI WSARecvFrom(SOCKET socket, LPWSABUF buffers, DWORD count, LPDWORD received, LPDWORD flags,
                                  struct sockaddr* from, LPINT fromLength, LPWSAOVERLAPPED overlapped,
                                  LPWSAOVERLAPPED_COMPLETION_ROUTINE routine) {
  return transfer({"WSARecvFrom", socket, buffers, count, received, false, flags, 0, nullptr, 0, from, fromLength,
                   overlapped, routine});
}

extern "C" int WSAAPI WSASendTo(SOCKET socket, LPWSABUF buffers, DWORD count, LPDWORD sent, DWORD flags,
                                const struct sockaddr* to, int toLength, LPWSAOVERLAPPED overlapped,
                                LPWSAOVERLAPPED_COMPLETION_ROUTINE routine) {
  return transfer({"WSASendTo", socket, buffers, count, sent, true, nullptr, flags, to, toLength, nullptr, nullptr,
                   overlapped, routine});
}

extern "C" BOOL WSAAPI WSAGetOverlappedResult(SOCKET socket, LPWSAOVERLAPPED overlapped, LPDWORD transferred,
                                              BOOL wait, LPDWORD flags) {
  if (auto error = shim::fault("WSAGetOverlappedResult")) {
    fail(static_cast<int>(*error));
    return FALSE;
  }
  if (!overlapped || !transferred || !flags) {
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
      watches = progress(wait != FALSE);
    }
    if (overlapped->Internal != STATUS_PENDING) break;
    if (!wait) {
      fail(WSA_IO_INCOMPLETE);
      return FALSE;
    }
    shim::host::block(watches);
  }
  // No transfer here sets a result flag (MSG_PARTIAL is for message sockets).
  *flags = 0;
  *transferred = static_cast<DWORD>(overlapped->InternalHigh);
  if (overlapped->Internal != 0) {
    fail(static_cast<int>(overlapped->Internal));
    return FALSE;
  }
  return TRUE;
}

namespace {

// Marks the socket's pending operations cancelled: all of them, or the one
// of `only`. They end later (see progress). Finding none fails only where
// the call documents it.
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

std::vector<host::Watch> progressSockets(bool waiting) {
  std::lock_guard<std::mutex> hold(guard);
  return progress(waiting);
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
