// The installer session: properties, records and the messages it received.
// Like the installer, it keeps text wide: a narrow field is read in the
// system's code page (CP_ACP, whatever the thread's is), and a message's
// texts are recorded wide and in that code page, as its log shows them.
#include "shim.h"

#include "testctl.h"

#include <msiquery.h>

#include <algorithm>
#include <cwchar>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

struct Session {
  std::map<std::wstring, std::wstring> properties;
  std::vector<testctl::InstallerMessage> messages;
};

struct Record {
  std::vector<std::wstring> fields;  // field 0 is the template
};

struct Handles {
  MSIHANDLE next = 0x1000;
  std::map<MSIHANDLE, std::unique_ptr<Session>> sessions;
  std::map<MSIHANDLE, std::unique_ptr<Record>> records;
};

Handles handles;

Session* findSession(MSIHANDLE h) {
  auto it = handles.sessions.find(h);
  return it == handles.sessions.end() ? nullptr : it->second.get();
}

Record* findRecord(MSIHANDLE h) {
  auto it = handles.records.find(h);
  return it == handles.records.end() ? nullptr : it->second.get();
}

std::wstring propertyText(const Session* session, const std::wstring& name) {
  if (!session) return {};
  auto it = session->properties.find(name);
  return it == session->properties.end() ? std::wstring() : it->second;
}

// One "[...]" token starting at text[pos]; `resolved` is false when it names a
// property or field that has no value. Returns the position after the token,
// or npos when the bracket is not closed.
size_t renderToken(const Session* session, const std::wstring& text, size_t pos,
                   const std::vector<std::wstring>& fields, std::wstring& out, bool& resolved) {
  resolved = true;
  if (pos + 3 < text.size() && text[pos + 1] == L'\\' && text[pos + 3] == L']') {
    out += text[pos + 2];
    return pos + 4;
  }
  size_t close = text.find(L']', pos + 1);
  if (close == std::wstring::npos) return std::wstring::npos;
  std::wstring name = text.substr(pos + 1, close - pos - 1);
  if (name == L"~") {
    out += L'\0';
  } else if (!name.empty() && std::all_of(name.begin(), name.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
    size_t index = std::stoul(name);
    if (index >= 1 && index <= fields.size() && !fields[index - 1].empty()) {
      out += fields[index - 1];
    } else {
      resolved = false;
    }
  } else if (!name.empty() && std::wcschr(L"%#!$", name[0])) {
    resolved = false;  // environment, file and component forms are not modelled
  } else {
    std::wstring value = propertyText(session, name);
    resolved = !value.empty();
    out += value;
  }
  return close + 1;
}

std::wstring render(const Session* session, const std::wstring& text, const std::vector<std::wstring>& fields) {
  std::wstring out;
  for (size_t pos = 0; pos < text.size();) {
    wchar_t c = text[pos];
    if (c == L'[') {
      bool resolved;
      size_t next = renderToken(session, text, pos, fields, out, resolved);
      if (next == std::wstring::npos) {
        out += text.substr(pos);
        break;
      }
      pos = next;
    } else if (c == L'{') {
      size_t close = text.find(L'}', pos + 1);
      std::wstring inner = close == std::wstring::npos ? std::wstring() : text.substr(pos + 1, close - pos - 1);
      if (close == std::wstring::npos || inner.find(L'[') == std::wstring::npos) {
        // A group without references stays as written, braces included.
        size_t end = close == std::wstring::npos ? text.size() : close + 1;
        out += text.substr(pos, end - pos);
        pos = end;
        continue;
      }
      // A group with references shows without braces when all of them
      // resolve, and vanishes when any does not.
      std::wstring group;
      bool all = true;
      for (size_t i = 0; i < inner.size();) {
        if (inner[i] != L'[') {
          group += inner[i++];
          continue;
        }
        bool resolved;
        size_t next = renderToken(session, inner, i, fields, group, resolved);
        if (next == std::wstring::npos) {
          group += inner.substr(i);
          break;
        }
        all = all && resolved;
        i = next;
      }
      if (all) out += group;
      pos = close + 1;
    } else {
      out += c;
      ++pos;
    }
  }
  return out;
}

// The one field store behind both forms of the call.
UINT setRecordString(const char* call, MSIHANDLE record, UINT field, std::wstring value) {
  if (auto error = shim::fault(call)) return *error;
  Record* r = findRecord(record);
  if (!r) return ERROR_INVALID_HANDLE;
  if (field >= r->fields.size()) return ERROR_INVALID_PARAMETER;
  r->fields[field] = std::move(value);
  return ERROR_SUCCESS;
}

}  // namespace

extern "C" UINT WINAPI MsiGetPropertyW(MSIHANDLE install, LPCWSTR name, LPWSTR value, LPDWORD valueSize) {
  if (auto error = shim::fault("MsiGetPropertyW")) return *error;
  Session* session = findSession(install);
  if (!session) return ERROR_INVALID_HANDLE;
  if (!name || (value && !valueSize)) return ERROR_INVALID_PARAMETER;
  auto it = session->properties.find(name);
  std::wstring text = it == session->properties.end() ? std::wstring() : it->second;
  DWORD needed = static_cast<DWORD>(text.size());
  if (!value) {
    if (valueSize) *valueSize = needed;
    return ERROR_SUCCESS;
  }
  DWORD capacity = *valueSize;
  *valueSize = needed;
  if (capacity <= needed) {
    // Too small: as much as fits, still terminated, and the length it needs.
    if (capacity > 0) {
      text.copy(value, capacity - 1);
      value[capacity - 1] = L'\0';
    }
    return ERROR_MORE_DATA;
  }
  text.copy(value, needed);
  value[needed] = L'\0';
  return ERROR_SUCCESS;
}

extern "C" UINT WINAPI MsiSetPropertyW(MSIHANDLE install, LPCWSTR name, LPCWSTR value) {
  if (auto error = shim::fault("MsiSetPropertyW")) return *error;
  Session* session = findSession(install);
  if (!session) return ERROR_INVALID_HANDLE;
  if (!name || !*name) return ERROR_INVALID_PARAMETER;
  if (!value || !*value) {
    session->properties.erase(name);
  } else {
    session->properties[name] = value;
  }
  return ERROR_SUCCESS;
}

extern "C" MSIHANDLE WINAPI MsiCreateRecord(UINT fieldCount) {
  shim::clobberLastError();
  if (shim::fault("MsiCreateRecord") || fieldCount > 65535) return 0;
  MSIHANDLE h = handles.next++;
  handles.records[h] = std::make_unique<Record>(Record{std::vector<std::wstring>(fieldCount + 1)});
  return h;
}

extern "C" UINT WINAPI MsiRecordSetStringA(MSIHANDLE record, UINT field, LPCSTR value) {
  // The installer reads narrow text in the system's code page; a null value empties the field.
  return setRecordString("MsiRecordSetStringA", record, field, value ? shim::fromAnsi(value) : std::wstring());
}

extern "C" UINT WINAPI MsiRecordSetStringW(MSIHANDLE record, UINT field, LPCWSTR value) {
  return setRecordString("MsiRecordSetStringW", record, field, value ? std::wstring(value) : std::wstring());
}

extern "C" int WINAPI MsiProcessMessage(MSIHANDLE install, INSTALLMESSAGE type, MSIHANDLE record) {
  shim::clobberLastError();
  // The other kinds take their texts from the Error table or drive the user
  // interface: not modelled.
  if (type != INSTALLMESSAGE_INFO) shim::unmodelled("MsiProcessMessage", "message type", static_cast<DWORD>(type));
  if (shim::fault("MsiProcessMessage")) return -1;
  Session* session = findSession(install);
  Record* r = findRecord(record);
  if (!session || !r) return -1;
  std::vector<std::wstring> fields(r->fields.begin() + 1, r->fields.end());
  std::wstring rendered = render(session, r->fields[0], fields);
  session->messages.push_back({type, shim::toAnsi(r->fields[0]), shim::toAnsi(rendered), rendered});
  return 0;
}

extern "C" UINT WINAPI MsiFormatRecordA(MSIHANDLE install, MSIHANDLE record, LPSTR result, LPDWORD resultSize) {
  if (auto error = shim::fault("MsiFormatRecordA")) return *error;
  Record* r = findRecord(record);
  if (!r || (install != 0 && !findSession(install))) return ERROR_INVALID_HANDLE;
  if (!resultSize || (!result && *resultSize)) return ERROR_INVALID_PARAMETER;
  std::vector<std::wstring> fields(r->fields.begin() + 1, r->fields.end());
  std::string text = shim::toAnsi(render(findSession(install), r->fields[0], fields));
  DWORD capacity = *resultSize;
  *resultSize = static_cast<DWORD>(text.size());
  if (capacity <= text.size()) {
    if (capacity > 0) {
      text.copy(result, capacity - 1);
      result[capacity - 1] = '\0';
    }
    return ERROR_MORE_DATA;
  }
  text.copy(result, text.size());
  result[text.size()] = '\0';
  return ERROR_SUCCESS;
}

extern "C" UINT WINAPI MsiCloseHandle(MSIHANDLE handle) {
  if (auto error = shim::fault("MsiCloseHandle")) return *error;
  if (handle == 0) return ERROR_SUCCESS;
  if (handles.records.erase(handle) || handles.sessions.erase(handle)) return ERROR_SUCCESS;
  return ERROR_INVALID_HANDLE;
}

namespace shim {
void resetSession() { handles = Handles(); }
}  // namespace shim

namespace testctl {

MSIHANDLE openSession() {
  MSIHANDLE h = handles.next++;
  handles.sessions[h] = std::make_unique<Session>();
  return h;
}

void setProperty(MSIHANDLE session, const std::wstring& name, const std::wstring& value) {
  findSession(session)->properties[name] = value;
}

std::wstring property(MSIHANDLE session, const std::wstring& name) {
  Session* s = findSession(session);
  auto it = s->properties.find(name);
  return it == s->properties.end() ? std::wstring() : it->second;
}

const std::vector<InstallerMessage>& messages(MSIHANDLE session) { return findSession(session)->messages; }

std::vector<std::string> infoLines(MSIHANDLE session) {
  std::vector<std::string> lines;
  for (const auto& m : messages(session)) {
    if (m.type == INSTALLMESSAGE_INFO) lines.push_back(m.rendered);
  }
  return lines;
}

std::vector<std::wstring> wideInfoLines(MSIHANDLE session) {
  std::vector<std::wstring> lines;
  for (const auto& m : messages(session)) {
    if (m.type == INSTALLMESSAGE_INFO) lines.push_back(m.renderedWide);
  }
  return lines;
}

size_t openRecords() { return handles.records.size(); }

std::string renderTemplate(MSIHANDLE session, const std::string& templateText, const std::vector<std::string>& fields) {
  std::vector<std::wstring> wideFields;
  for (const auto& field : fields) wideFields.push_back(shim::fromAnsi(field));
  return shim::toAnsi(render(findSession(session), shim::fromAnsi(templateText), wideFields));
}

}  // namespace testctl
