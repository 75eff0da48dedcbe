// The installer session: properties, records and the messages it received.
#include "shim.h"

#include "testctl.h"

#include <msiquery.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

struct Session {
  std::map<std::wstring, std::wstring> properties;
  std::vector<testctl::InstallerMessage> messages;
};

struct Record {
  std::vector<std::string> fields;  // field 0 is the template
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

std::wstring widen(const std::string& text) {
  std::wstring out;
  for (unsigned char c : text) out += static_cast<wchar_t>(c);
  return out;
}

std::string propertyText(const Session* session, const std::string& name) {
  if (!session) return {};
  auto it = session->properties.find(widen(name));
  return it == session->properties.end() ? std::string() : shim::utf8(it->second);
}

// One "[...]" token starting at text[pos]; `resolved` is false when it names a
// property or field that has no value. Returns the position after the token,
// or npos when the bracket is not closed.
size_t renderToken(const Session* session, const std::string& text, size_t pos, const std::vector<std::string>& fields,
                   std::string& out, bool& resolved) {
  resolved = true;
  if (pos + 3 < text.size() && text[pos + 1] == '\\' && text[pos + 3] == ']') {
    out += text[pos + 2];
    return pos + 4;
  }
  size_t close = text.find(']', pos + 1);
  if (close == std::string::npos) return std::string::npos;
  std::string name = text.substr(pos + 1, close - pos - 1);
  if (name == "~") {
    out += '\0';
  } else if (!name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); })) {
    size_t index = std::stoul(name);
    if (index >= 1 && index <= fields.size() && !fields[index - 1].empty()) {
      out += fields[index - 1];
    } else {
      resolved = false;
    }
  } else if (!name.empty() && std::strchr("%#!$", name[0])) {
    resolved = false;  // environment, file and component forms are not modelled
  } else {
    std::string value = propertyText(session, name);
    resolved = !value.empty();
    out += value;
  }
  return close + 1;
}

std::string render(const Session* session, const std::string& text, const std::vector<std::string>& fields) {
  std::string out;
  for (size_t pos = 0; pos < text.size();) {
    char c = text[pos];
    if (c == '[') {
      bool resolved;
      size_t next = renderToken(session, text, pos, fields, out, resolved);
      if (next == std::string::npos) {
        out += text.substr(pos);
        break;
      }
      pos = next;
    } else if (c == '{') {
      size_t close = text.find('}', pos + 1);
      std::string inner = close == std::string::npos ? std::string() : text.substr(pos + 1, close - pos - 1);
      if (close == std::string::npos || inner.find('[') == std::string::npos) {
        // A group without references stays as written, braces included.
        size_t end = close == std::string::npos ? text.size() : close + 1;
        out += text.substr(pos, end - pos);
        pos = end;
        continue;
      }
      // A group with references shows without braces when all of them
      // resolve, and vanishes when any does not.
      std::string group;
      bool all = true;
      for (size_t i = 0; i < inner.size();) {
        if (inner[i] != '[') {
          group += inner[i++];
          continue;
        }
        bool resolved;
        size_t next = renderToken(session, inner, i, fields, group, resolved);
        if (next == std::string::npos) {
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
  handles.records[h] = std::make_unique<Record>(Record{std::vector<std::string>(fieldCount + 1)});
  return h;
}

extern "C" UINT WINAPI MsiRecordSetStringA(MSIHANDLE record, UINT field, LPCSTR value) {
  if (auto error = shim::fault("MsiRecordSetStringA")) return *error;
  Record* r = findRecord(record);
  if (!r) return ERROR_INVALID_HANDLE;
  if (field >= r->fields.size()) return ERROR_INVALID_PARAMETER;
  r->fields[field] = value ? value : "";
  return ERROR_SUCCESS;
}

extern "C" int WINAPI MsiProcessMessage(MSIHANDLE install, INSTALLMESSAGE type, MSIHANDLE record) {
  shim::clobberLastError();
  if (shim::fault("MsiProcessMessage")) return -1;
  Session* session = findSession(install);
  Record* r = findRecord(record);
  if (!session || !r) return -1;
  std::vector<std::string> fields(r->fields.begin() + 1, r->fields.end());
  session->messages.push_back({type, r->fields[0], render(session, r->fields[0], fields)});
  return 0;
}

extern "C" UINT WINAPI MsiFormatRecordA(MSIHANDLE install, MSIHANDLE record, LPSTR result, LPDWORD resultSize) {
  if (auto error = shim::fault("MsiFormatRecordA")) return *error;
  Record* r = findRecord(record);
  if (!r || (install != 0 && !findSession(install))) return ERROR_INVALID_HANDLE;
  if (!resultSize || (!result && *resultSize)) return ERROR_INVALID_PARAMETER;
  std::vector<std::string> fields(r->fields.begin() + 1, r->fields.end());
  std::string text = render(findSession(install), r->fields[0], fields);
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

size_t openRecords() { return handles.records.size(); }

std::string renderTemplate(MSIHANDLE session, const std::string& templateText, const std::vector<std::string>& fields) {
  return render(findSession(session), templateText, fields);
}

}  // namespace testctl
