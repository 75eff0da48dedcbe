#pragma once

#include <msiquery.h>

#include <string>
#include <vector>

namespace testctl {

struct InstallerMessage {
  INSTALLMESSAGE type;
  // Both in the system's code page (CP_ACP), as the installer's log shows them.
  std::string sent;      // field 0 as the action stored it
  std::string rendered;  // the text after the installer's template rules
  std::wstring renderedWide;  // the same, as the installer holds it
};

// A new installer session with no properties.
MSIHANDLE openSession();
void setProperty(MSIHANDLE session, const std::wstring& name, const std::wstring& value);
std::wstring property(MSIHANDLE session, const std::wstring& name);

const std::vector<InstallerMessage>& messages(MSIHANDLE session);
// Rendered texts of the session's INFO messages, in order: in the system's
// code page, and as the installer holds them.
std::vector<std::string> infoLines(MSIHANDLE session);
std::vector<std::wstring> wideInfoLines(MSIHANDLE session);

// Records created and not yet closed.
size_t openRecords();

// Applies the installer's template rules ([n], [\x], [~], [Property], {...})
// to `templateText`, with `fields` as fields 1..n.
std::string renderTemplate(MSIHANDLE session, const std::string& templateText,
                           const std::vector<std::string>& fields = {});

}  // namespace testctl
